#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shell {

// The launcher's own build number, shown in the status line and compared with the published one.
inline constexpr const char* kLauncherBuild = "3";

// Program-wide state set up at start-up and shared by the subsystems. Flags are polled without
// locks from worker threads; everything else is touched on the main thread (or before workers
// start).
struct AppState {
  // The launcher's folder, ending in a backslash; every client path starts with it.
  std::string LauncherDir;

  std::atomic<bool> StopRequested{false};
  std::atomic<bool> AppClosing{false};
  std::atomic<bool> DownloadDone{false};
  std::atomic<bool> CheckDone{false};

  // launcher.ini values read at start-up.
  int CurrentVersion = 1;  // Version
  int Pck = 0;
  int ProtectLevel = 0;              // PL
  bool ProtectLevelMissing = false;  // no PL in launcher.ini: the archives' trailers tell the level
  int TestVersion = 0;
  int GuildIconVer = 0;
  int FirstRun = 0;
  int CheckFails = 0;
  bool DebugLog = false;  // Debug is exactly 1
  std::string HandInstallDir;
  bool HandInstall = false;  // HandInstall is exactly 1

  // Newest published update number; negative until a version document has been read.
  int LatestVersion = -1;
  int LatestLauncherVersion = 0;

  // The downloaded version document as name=value lines.
  std::vector<std::string> VersionInfo;
};

AppState& App();

// Puts every value back to its start-up default (tests).
void ResetAppState();

class Ui;

// What the front end links into the core, and the retry dialog's count of open transfers.
// Program-wide like AppState, kept apart from it because ResetAppState leaves them alone.
struct ShellState {
  // The ui port in use (SetUi); none until the front end or a test sets one.
  std::atomic<Ui*> UiPort{nullptr};
  // How the front end ends the program (SetTerminateHandler); empty: the process exits.
  std::function<void()> TerminateHandler;
  // Transfers running inside one another (TransferScope), set from the engine thread as well as
  // the main thread, one after the other; OpenTransfer numbers the outermost one (0: none).
  std::atomic<int> TransferDepth{0};
  std::atomic<uint64_t> TransferSerial{0};
  std::atomic<uint64_t> OpenTransfer{0};
  // The log panel's last line was written whole (LogWholeLine): the next fragment begins a new
  // line. Main thread only.
  bool LogLineEnded = false;
};

ShellState& Shell();

// No ui port, no terminate handler, no open transfer.
void ResetShellState();

// One name=value line (ending in '\n') per value of App(), Shell() and Servers() that
// ResetAppState, ResetShellState and ResetServers reset, names prefixed with "shell.". The
// transfer serial only ever grows and is left out.
std::string DescribeShellState();

// Ends the program the way the front end ends it (the window closes its windows first). Set by
// each front end; without one the process exits.
void SetTerminateHandler(std::function<void()> handler);
void TerminateProgram();

}  // namespace shell
