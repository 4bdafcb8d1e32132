#include "app/manual_install.h"

#include <atomic>
#include <memory>
#include <thread>

#include "app/app_texts.h"
#include "app/install_folder.h"
#include "check/check_engine.h"
#include "check/run_outcome.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/ui.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/remembered_key.h"

namespace verify {
namespace {

using shell::App;

std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

// The folder walk on a thread of its own; the main thread waits for `done`.
class THandInstallThread {
 public:
  std::string path;
  std::vector<std::string>* md5list = nullptr;
  std::atomic<bool> done{false};
  bool failed = false;
  std::string error;
  std::vector<std::string> skipped;

  void Execute() {
    try {
      CollectFolderMD5(path, "", *md5list, &skipped);
    } catch (const std::exception& e) {
      failed = true;
      error = shell::LoggedErrorText(e);
    }
    platform::RunOnMainThread([&] {
      if (App().StopRequested) {
        shell::LogMessage(shell::kStepCancelled, shell::kRed, shell::kPlain, false);
      } else if (failed) {
        // A partial list would make the engine believe the folder holds less than it does.
        shell::LogMessage(shell::kStepFailed, shell::kRed, shell::kPlain, false);
        shell::LogMessage(error, shell::kRed, shell::kPlain, true);
      } else {
        shell::LogMessage(shell::kStepDone, shell::kGreen, shell::kPlain, false);
      }
      for (const std::string& name : skipped) {
        shell::LogMessage(kSkippedSpecialFileText, shell::kWhite, shell::kPlain, true);
        shell::LogMessage(name, shell::kAmber, shell::kPlain, false);
      }
    });
    done = true;
    platform::WakeMainThread();
  }
};

}  // namespace

void CollectFolderMD5(const std::string& root_in, const std::string& rel_in,
                      std::vector<std::string>& list, std::vector<std::string>* skipped) {
  const std::string root = WithBackslash(root_in);
  const std::string rel = WithBackslash(rel_in);
  std::vector<platform::DirEntry> entries = platform::ListDirectory(root + rel);
  for (const platform::DirEntry& e : entries) {
    if (App().StopRequested) return;
    // A link could lead out of the chosen folder (or round in a circle); it is not followed.
    if (e.is_symlink) continue;
    if (e.is_dir) {
      CollectFolderMD5(root, rel + e.name, list, skipped);
    } else if (!e.is_regular) {
      if (skipped) skipped->push_back(rel + e.name);
    } else {
      list.push_back(update::EscapeListName(rel + e.name) + "=" +
                     update::FileMD5(root + rel + e.name));
    }
  }
}

bool ManualInstallFrom(const std::string& folder_in) {
  shell::AppState& app = App();
  app.StopRequested = false;
  const std::string folder = folder_in;
  RunOutcome outcome;
  // A folder that cannot be remembered is reported; the install still runs, but cannot complete.
  outcome.WriteSetting(shell::setting::kHandInstallDir, folder);
  app.HandInstallDir = folder;
  const std::string element = WithBackslash(folder) + "element\\";
  if (const std::string problem = InstallFolderProblem(folder); !problem.empty()) {
    shell::ShowMessage(problem);
    return false;
  }
  // Without the update server (no version document in this run) the key put in force last reads
  // the archives, and the installed update number stays what it is.
  const bool offline = app.LatestVersion < 0;
  if (offline && !update::UseRememberedProtectKey()) return false;
  struct OfflineVersion {
    bool on;
    ~OfflineVersion() {
      if (on) App().LatestVersion = -1;
    }
  } offline_version{offline};
  if (offline) {
    app.LatestVersion = app.CurrentVersion;
    shell::LogMessage(kOfflineInstallText, shell::kWhite, shell::kPlain, true);
  }
  shell::LogMessage(kFetchingMd5ListText, shell::kWhite, shell::kPlain, true);
  shell::SetControlsEnabled(false);
  shell::SetStopVisible(true);

  std::vector<std::string> list;
  auto walker = std::make_shared<THandInstallThread>();
  walker->path = element;
  walker->md5list = &list;
  std::thread worker([walker] { walker->Execute(); });
  while (!walker->done) platform::PumpAndWait();
  worker.join();
  platform::PumpMainThread();
  shell::SetStopVisible(false);

  if (walker->failed) {
    outcome.Fail(RunOutcome::What::kStep, element, walker->error);
  } else {
    for (const std::string& name : DropClientArchiveFiles(list)) {
      shell::LogMessage(kArchiveLeftOutText, shell::kWhite, shell::kPlain, true);
      shell::LogMessage(name, shell::kAmber, shell::kPlain, false);
    }
    RunCheckEngine(kInstallFinalMsg, &list, element, outcome);
  }
  shell::SetControlsEnabled(true);
  return outcome.committed();
}

bool ManualInstall() {
  App().StopRequested = false;
  std::optional<std::string> folder = shell::CurrentUi().SelectFolder(App().HandInstallDir);
  if (!folder) return false;
  return ManualInstallFrom(*folder);
}

}  // namespace verify
