/*
 * Holds the one AppState the subsystems share through App(), and the handler that TerminateProgram
 * calls instead of exiting the process.
 */
#include "shell/app_state.h"

#include <cstdlib>

namespace shell {
namespace {
AppState g_state;
std::function<void()> g_terminate;
}  // namespace

void SetTerminateHandler(std::function<void()> handler) { g_terminate = std::move(handler); }

void TerminateProgram() {
  if (g_terminate) {
    g_terminate();
  } else {
    std::exit(0);
  }
}

AppState& App() { return g_state; }

// These values repeat the member initializers in AppState; a new or changed field must be updated
// in both places.
void ResetAppState() {
  AppState& s = g_state;
  s.LauncherDir.clear();
  s.StopRequested = false;
  s.AppClosing = false;
  s.DownloadDone = false;
  s.CheckDone = false;
  s.CurrentVersion = 1;
  s.Pck = s.ProtectLevel = s.TestVersion = s.GuildIconVer = s.FirstRun = s.CheckFails = 0;
  s.DebugLog = false;
  s.HandInstallDir.clear();
  s.HandInstall = false;
  s.LatestVersion = -1;
  s.LatestLauncherVersion = 0;
  s.VersionInfo.clear();
}

}  // namespace shell
