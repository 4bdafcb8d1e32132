#include "app/full_check.h"

#include "app/app_texts.h"
#include "check/check_engine.h"
#include "check/run_outcome.h"
#include "net/downloads.h"
#include "pck/engine_state.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/ui_calls.h"
#include "update/game_launch.h"
#include "update/list_file.h"
#include "update/signed_updates.h"
#include "update/update_texts.h"

namespace verify {
namespace {

using shell::App;

using shell::Log;

// Every exit leaves the window usable.
void Idle() {
  shell::SetControlsEnabled(true);
  shell::SetStopVisible(false);
}

}  // namespace

bool CheckButClick() {
  shell::AppState& app = App();
  if (app.LatestVersion < 0) {
    Log(kNoLatestVersionText, shell::kRed, true);
    return false;
  }
  if (app.FirstRun == 0 && app.CheckFails == 0) {
    const std::string question = kFullCheckQuestion;
    if (!shell::Confirm(question, shell::ConfirmButtons::kOkCancel)) return false;
  }
  app.StopRequested = false;
  RunOutcome outcome;
  if (app.FirstRun > 0) outcome.WriteSetting(shell::setting::kFirstRun, 0);
  shell::SetControlsEnabled(false);
  shell::SetStopVisible(true);
  platform::PumpMainThread();

  Log(kFetchingMd5ListText, shell::kWhite, true);
  const std::string local = app.LauncherDir + "md5files.list";
  bool got = false;
  try {
    got =
        update::GetBoundListFile("md5files.list?rand=" + net::RandValue(), "md5files.list", local);
  } catch (const std::exception&) {
    Log(shell::kStepFailed, shell::kRed, false);
    Idle();
    return false;
  }
  if (!got) {
    if (app.StopRequested) {
      Log(shell::kStepCancelled, shell::kRed, false);
    } else if (!update::ListMismatchReported()) {
      Log(shell::kConnectionErrorText, shell::kRed, true);
    }
    Idle();
    return false;
  }
  Log(shell::kStepDone, shell::kGreen, false);
  for (uint64_t until = platform::TickCount() + 500; platform::TickCount() < until;)
    platform::PumpAndWait();

  std::vector<std::string> list;
  bool read = false;
  try {
    read = update::ReadListFile(local, list, pck::Engine().ProtectRec);
  } catch (const std::exception&) {
    read = false;
  }
  if (!read) {
    Log(kFileDownloadFailedText, shell::kRed, true);
    Idle();
    shell::ShowVersionStatus();
    return false;
  }
  platform::DeleteFile(local);

  if (!update::WaitGameClosed(update::kGameClient, true)) {
    Log(update::kUpdateCancelledText, shell::kRed, true);
    shell::ShowVersionStatus();
    Idle();
    return false;
  }
  // A check whose start cannot be marked still repairs the client, but cannot complete.
  outcome.WriteSetting(shell::setting::kCheckFails, 1);
  // A completed check clears the mark with Version, before it says so.
  outcome.SetOnCommit(shell::setting::kCheckFails, 0);
  RunCheckEngine(kCheckFinalMsg, &list, "", outcome);
  if (!outcome.committed()) outcome.WriteSetting(shell::setting::kCheckFails, 0);
  shell::ShowVersionStatus();
  Idle();
  return outcome.committed();
}

}  // namespace verify
