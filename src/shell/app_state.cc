/*
 * Owns the two process-wide state objects and gives callers references to them, so every user of
 * App() or Shell() sees the same values. Each object has its own reset, and neither reset touches
 * the other object. DescribeShellState reads both, together with the server state, into one text.
 * Resets and description name their fields one by one, so a new field has to be added to them by
 * hand.
 */
#include "shell/app_state.h"

#include <cstdlib>
#include <sstream>

#include "shell/server_list.h"

namespace shell {
namespace {
AppState g_state;
ShellState g_shell;
}  // namespace

ShellState& Shell() { return g_shell; }

void ResetShellState() {
  g_shell.UiPort = nullptr;
  g_shell.TerminateHandler = nullptr;
  g_shell.TransferDepth = 0;
  g_shell.TransferSerial = 0;
  g_shell.OpenTransfer = 0;
  g_shell.LogLineEnded = false;
}

// Replaces any earlier handler; passing an empty function brings back the plain process exit.
void SetTerminateHandler(std::function<void()> handler) {
  g_shell.TerminateHandler = std::move(handler);
}

void TerminateProgram() {
  // A handler may return, and then the caller carries on after TerminateProgram. std::exit does
  // not return, and it skips the destructors of local objects still on the stack.
  if (g_shell.TerminateHandler) {
    g_shell.TerminateHandler();
  } else {
    std::exit(0);
  }
}

AppState& App() { return g_state; }

void ResetAppState() {
  // The atomic members make AppState non-assignable, so a fresh object cannot simply be copied
  // over this one. The values here have to match the initialisers in the struct.
  AppState& s = g_state;
  s.LauncherDir.clear();
  s.StopRequested = false;
  s.AppClosing = false;
  s.DownloadDone = false;
  s.CheckDone = false;
  s.CurrentVersion = 1;
  s.Pck = s.ProtectLevel = s.TestVersion = s.GuildIconVer = s.FirstRun = s.CheckFails = 0;
  s.ProtectLevelMissing = false;
  s.DebugLog = false;
  s.HandInstallDir.clear();
  s.HandInstall = false;
  s.LatestVersion = -1;
  s.LatestLauncherVersion = 0;
  s.VersionInfo.clear();
}

std::string DescribeShellState() {
  const AppState& a = g_state;
  const ShellState& sh = g_shell;
  const ServerState& sv = Servers();
  std::ostringstream out;
  // Flags print as 0 or 1, as in "shell.StopRequested=0". Lists appear only as their size, and
  // pointers and handlers as "set" or "none", so the text holds no addresses that differ between
  // runs.
  out << "shell.LauncherDir=" << a.LauncherDir << '\n'
      << "shell.StopRequested=" << a.StopRequested << '\n'
      << "shell.AppClosing=" << a.AppClosing << '\n'
      << "shell.DownloadDone=" << a.DownloadDone << '\n'
      << "shell.CheckDone=" << a.CheckDone << '\n'
      << "shell.CurrentVersion=" << a.CurrentVersion << '\n'
      << "shell.Pck=" << a.Pck << '\n'
      << "shell.ProtectLevel=" << a.ProtectLevel << '\n'
      << "shell.ProtectLevelMissing=" << a.ProtectLevelMissing << '\n'
      << "shell.TestVersion=" << a.TestVersion << '\n'
      << "shell.GuildIconVer=" << a.GuildIconVer << '\n'
      << "shell.FirstRun=" << a.FirstRun << '\n'
      << "shell.CheckFails=" << a.CheckFails << '\n'
      << "shell.DebugLog=" << a.DebugLog << '\n'
      << "shell.HandInstallDir=" << a.HandInstallDir << '\n'
      << "shell.HandInstall=" << a.HandInstall << '\n'
      << "shell.LatestVersion=" << a.LatestVersion << '\n'
      << "shell.LatestLauncherVersion=" << a.LatestLauncherVersion << '\n'
      << "shell.VersionInfo=" << a.VersionInfo.size() << " lines\n"
      << "shell.UiPort=" << (sh.UiPort.load() ? "set" : "none") << '\n'
      << "shell.TerminateHandler=" << (sh.TerminateHandler ? "set" : "none") << '\n'
      << "shell.TransferDepth=" << sh.TransferDepth << '\n'
      << "shell.OpenTransfer=" << sh.OpenTransfer << '\n'
      << "shell.LogLineEnded=" << sh.LogLineEnded << '\n'
      << "shell.ServerList=" << sv.ServerList.size() << " servers\n"
      << "shell.CurrentServerIndex=" << sv.CurrentServerIndex << '\n'
      << "shell.UpdateServerUrl=" << sv.UpdateServerUrl << '\n'
      << "shell.PreviousServerUrl=" << sv.PreviousServerUrl << '\n'
      << "shell.ServerChanged=" << sv.ServerChanged << '\n'
      << "shell.ServerChangeNotification=" << (sv.ServerChangeNotification ? "set" : "none")
      << '\n';
  return out.str();
}

}  // namespace shell
