#include "update/self_update.h"

#include <algorithm>

#include "net/downloads.h"
#include "net/transfer_limits.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/ui_calls.h"
#include "update/game_launch.h"
#include "update/self_update_test_helper.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "update/signed_document.h"
#include "update/signed_updates.h"
#include "update/update_state.h"
#include "update/update_texts.h"

namespace update {
namespace {

using shell::App;

using shell::Log;

// Waits `ms` while the window stays responsive.
void PumpFor(uint64_t ms) {
  for (uint64_t until = platform::TickCount() + ms; platform::TickCount() < until;)
    platform::PumpAndWait();
}

// One transfer of the self-update; false (reported) when it failed.
bool Fetch(const std::string& remote, const std::string& target, uint64_t max_body) {
  bool ok = false;
  try {
    ok = net::GetInetFile(true, remote + "?rand=" + net::RandValue(), target, false, max_body);
  } catch (const std::exception&) {
    Log(shell::kStepFailed, shell::kRed, false);
    return false;
  }
  if (!ok) {
    if (App().StopRequested) {
      Log(shell::kStepCancelled, shell::kRed, false);
    } else {
      Log(shell::kConnectionErrorText, shell::kRed, true);
    }
  }
  return ok;
}

// True when the downloaded `fresh` may run: bound by the signed.ini in use (`bound`), or carrying
// a signature by a trusted key in `signature`.
bool Verified(const std::string& fresh, const std::string& signature,
              const SignedLauncherFile* bound) {
  try {
    if (platform::FileSize(fresh) < kMinLauncherSize) {
      shell::TraceLog(platform::FileNameOf(fresh) + ": smaller than a launcher");
      return false;
    }
    if (bound != nullptr) {
      if (Sha256FileHex(fresh) == bound->sha256) return true;
      shell::TraceLog(platform::FileNameOf(fresh) + ": not the launcher signed for build " +
                      std::to_string(bound->build));
      return false;
    }
    if (VerifyAnySignature(platform::ReadWholeFile(fresh), platform::ReadWholeFile(signature),
                           TrustedSigningKeys())) {
      return true;
    }
    shell::TraceLog(platform::FileNameOf(fresh) + ": its signature does not verify");
  } catch (const std::exception& e) {
    shell::TraceLog(platform::FileNameOf(fresh) + ": " + e.what());
  }
  return false;
}

// SetRunningLauncherForTesting's file; empty (always, in the programs): the running executable.
std::string& RunningLauncherStandIn() {
  static std::string path;
  return path;
}

}  // namespace

bool LauncherUpdateWanted() {
  const int installed = InstalledLauncherBuild();
  if (BindsLauncherFiles()) {
    const SignedLauncherFile* bound = SignedLauncher(platform::LauncherFileName());
    return bound != nullptr && bound->build > installed;
  }
  if (installed >= App().LatestLauncherVersion) return false;
  if (!TrustedSigningKeys().empty()) return true;
  if (!Updater().UnverifiableLauncherNoted) {
    Updater().UnverifiableLauncherNoted = true;
    Log(kUnverifiableLauncherMsg, shell::kWhite, true);
  }
  return false;
}

int InstalledLauncherBuild() {
  int own = std::stoi(shell::kLauncherBuild);
  return std::max(own, static_cast<int>(shell::ReadSetting(shell::setting::kLauncherBuild, own)));
}

SelfUpdateResult SelfUpdate(bool restart) {
  const std::string dir = App().LauncherDir;
  const std::string name = platform::LauncherFileName();
  const std::string target = dir + name;
  const std::string fresh = target + ".new";
  const std::string signature = fresh + ".sig";

  // The build being installed: the one the signed.ini binds the file to, else the announced one.
  const SignedLauncherFile* bound = BindsLauncherFiles() ? SignedLauncher(name) : nullptr;
  if (BindsLauncherFiles() && bound == nullptr) return SelfUpdateResult::kFailed;
  const int64_t build = bound != nullptr ? bound->build : App().LatestLauncherVersion;

  Log(kFetchingLauncherText, shell::kWhite, true);
  // Downloaded code runs only when verified; whatever is not is never left beside the launcher.
  auto discard = [&] {
    platform::DeleteFile(fresh);
    platform::DeleteFile(signature);
  };
  const net::TransferLimits limits = net::Limits();
  if (!Fetch(name, fresh, limits.launcher_body) ||
      (bound == nullptr && !Fetch(name + ".sig", signature, limits.signature_body))) {
    discard();
    return SelfUpdateResult::kFailed;
  }
  PumpFor(1500);
  const bool sound = Verified(fresh, signature, bound);
  platform::DeleteFile(signature);
  if (!sound) {
    discard();
    Log(shell::kStepFailed, shell::kRed, false);
    return SelfUpdateResult::kFailed;
  }
  Log(shell::kStepDone, shell::kGreen, false);
  Log(kInstallingLauncherText, shell::kWhite, true);
  DeleteSuffixedFile(fresh);
  try {
    // On disk before it takes the launcher's name: a power loss then leaves the old launcher or
    // the new one, never a name without its data.
    platform::FileStream::Open(fresh, platform::OpenMode::kWriteExclusive)->Flush();
  } catch (const std::exception& e) {
    platform::DeleteFile(fresh);
    Log(SelfUpdateFailedText(shell::LoggedErrorText(e)), shell::kRed, true);
    return SelfUpdateResult::kFailed;
  }
  platform::PumpMainThread();

  // The window launcher renames itself out of the way (a running file can be renamed); the
  // terminal front end replaces the installed window launcher.
  std::string old_source = !restart ? target
                           : !RunningLauncherForTesting().empty()
                               ? RunningLauncherForTesting()
                               : platform::ProgramPath(platform::ExecutablePath());
  const std::string old_name = old_source + ".old";
  bool had_old = platform::FileExists(old_source);
  if (had_old && !platform::RenameNoReplace(old_source, old_name)) {
    Log(RenameFailedText(platform::FileNameOf(old_name)), shell::kRed, true);
    return SelfUpdateResult::kFailed;
  }
  if (!platform::RenameNoReplace(fresh, target)) {
    // Never leave the client without a launcher.
    if (had_old) platform::RenameNoReplace(old_name, old_source);
    Log(RenameFailedText(platform::FileNameOf(fresh)), shell::kRed, true);
    return SelfUpdateResult::kFailed;
  }
  try {
    platform::SetExecutable(target);
    shell::WriteSetting(shell::setting::kLauncherBuild, static_cast<int32_t>(build));
  } catch (const std::exception& e) {
    Log(shell::LoggedErrorText(e), shell::kRed, true);
  }
  if (!restart) {
    Log(shell::kStepDone, shell::kGreen, false);
    return SelfUpdateResult::kInstalled;
  }
  // The new launcher takes the single-instance guard as it starts; this copy only ends now.
  platform::TiaSingleCopyApp::ReleaseHeld();
  platform::StartProgram(target, "", dir, shell::RunnerSetting());
  shell::TerminateProgram();
  return SelfUpdateResult::kRestarted;
}

void SetRunningLauncherForTesting(const std::string& path) { RunningLauncherStandIn() = path; }

const std::string& RunningLauncherForTesting() { return RunningLauncherStandIn(); }

void StartupCleanup() {
  const std::string old = App().LauncherDir + platform::LauncherFileName() + ".old";
  if (!platform::FileExists(old)) return;
  PumpFor(1000);
  platform::DeleteFile(old);
}

}  // namespace update
