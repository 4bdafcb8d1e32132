#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A running process found by its executable's name.
struct RunningProcess {
  uint32_t pid = 0;
  // Its executable as the system knows it (for a program run through a runner, its argv[0]);
  // empty when the system does not tell.
  std::string path;
};

// The first running process whose executable file name equals `exe_name` without regard to
// case. On Linux a Windows program run through a runner (Wine) counts too: its argv[0] names the
// .exe.
std::optional<RunningProcess> FindRunningProcess(std::string_view exe_name);

// FindRunningProcess(exe_name) found one.
bool IsProcessRunning(std::string_view exe_name);

// Result codes of starting a program or opening a document, as the Windows shell reports them:
// above 32 success; 2 file not found; 3 path not found; 5 access denied; 11 bad format; 0 out of
// resources.
enum ShellResult : int {
  kShellOutOfResources = 0,
  kShellFileNotFound = 2,
  kShellPathNotFound = 3,
  kShellAccessDenied = 5,
  kShellBadFormat = 11,
  kShellSuccess = 42,
};

// Starts `program` (a program path) with the command-line text `args` (split on blanks, double
// quotes group) in the folder `work_dir`. A Windows ".exe" on POSIX is started through `runner`
// (for example "wine") when it is not empty. No shell is involved.
int StartProgram(std::string_view program, std::string_view args, std::string_view work_dir,
                 std::string_view runner = "wine");

// Opens a URL or document with the desktop's handler (xdg-open on Linux). Only http:// and
// https:// URLs are accepted; anything else gives kShellFileNotFound.
int ShellOpen(std::string_view url);

// The processors this process may run on (at least 1): fewer than the machine has when it is
// confined to some of them (an affinity mask, a cpuset; a share of processor time is not seen),
// so that worker counts follow what really runs them.
int UsableProcessors();

// Splits a command-line text into arguments: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(std::string_view args);

}  // namespace platform
