/*
 * Finds, starts and counts on Linux. FindRunningProcess walks /proc and compares names;
 * StartProgram checks the files first, so that common failures get a precise code, then builds an
 * argument list for Spawn, which ShellOpen uses as well. Spawn returns once the child has either
 * become the new program or reported why it could not, and leaves a thread behind to collect the
 * exit status.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/path.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

std::string BaseName(std::string_view path) { return FileNameOf(path); }

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         AsciiLower(s.substr(s.size() - suffix.size())) == AsciiLower(suffix);
}

// Starts argv[0] with the arguments in `work_dir`; a shell-execute style result code.
int Spawn(const std::vector<std::string>& argv, const std::string& work_dir) {
  // A double fork would hide errors; instead exec in a child that first changes folder and
  // reports a failed exec through a close-on-exec pipe.
  int fds[2];
  // Close-on-exec is what signals success: a successful exec closes the child's write end, and the
  // parent reads end of file instead of an error number.
  if (pipe2(fds, O_CLOEXEC) != 0) return kShellOutOfResources;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return kShellOutOfResources;
  }
  if (pid == 0) {
    close(fds[0]);
    // Detach from our process group so the program outlives the launcher.
    setsid();
    if (!work_dir.empty() && chdir(work_dir.c_str()) != 0) {
      int err = errno;
      (void)!write(fds[1], &err, sizeof err);
      // _exit, not exit: the child must not run the exit handlers or flush the stdio buffers it
      // copied from the parent.
      _exit(127);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    int err = errno;
    (void)!write(fds[1], &err, sizeof err);
    _exit(127);
  }
  // The parent's own copy of the write end has to be closed before reading, or end of file would
  // never come after a successful exec.
  close(fds[1]);
  int err = 0;
  ssize_t n;
  do {
    n = read(fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(fds[0]);
  // A whole errno arrived, so the child failed and is exiting; the wait below is short and leaves
  // no zombie.
  if (n == static_cast<ssize_t>(sizeof err)) {
    waitpid(pid, nullptr, 0);
    switch (err) {
      case ENOENT:
        return kShellFileNotFound;
      case ENOTDIR:
        return kShellPathNotFound;
      case EACCES:
      case EPERM:
        return kShellAccessDenied;
      case ENOEXEC:
        return kShellBadFormat;
      default:
        return kShellOutOfResources;
    }
  }
  // Reap the child when it ends, so that no zombie stays behind while the launcher runs.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return kShellSuccess;
}

}  // namespace

std::optional<RunningProcess> FindRunningProcess(std::string_view exe_name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<RunningProcess> found;
  while (dirent* e = readdir(proc)) {
    // Only the entries named by a number are processes.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string dir = std::string("/proc/") + e->d_name;
    const uint32_t pid = static_cast<uint32_t>(std::strtoul(e->d_name, nullptr, 10));
    char buf[4096];
    // readlink writes no terminator, so one byte is kept for it. The link may be unreadable, as
    // for another user's process; the argv[0] check below still gets its turn.
    ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
      buf[n] = '\0';
      std::string path = buf;
      // Linux adds this to the link once the executable's file has been removed. Left on, the base
      // name would be "a.exe (deleted)" and match nothing.
      const std::string deleted = " (deleted)";
      if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
      if (EqualsIgnoreCase(BaseName(path), exe_name)) {
        found = RunningProcess{pid, path};
        break;
      }
    }
    // A program run through a runner names its .exe in argv[0] (Windows-style or native).
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string argv0;
    // Arguments in cmdline are separated by NUL bytes, so reading up to the first one gives
    // argv[0].
    std::getline(cmdline, argv0, '\0');
    if (!argv0.empty() && EqualsIgnoreCase(BaseName(argv0), exe_name)) {
      found = RunningProcess{pid, argv0};
      break;
    }
  }
  closedir(proc);
  return found;
}

int StartProgram(std::string_view program, std::string_view args, std::string_view work_dir,
                 std::string_view runner) {
  std::string native = NativePath(program);
  std::string dir = work_dir.empty() ? std::string() : NativePath(work_dir);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    // The parent folder decides the code: "/g/nodir/x" gives "/g/nodir/", and if that is missing
    // too, the path was not found. With no slash, npos + 1 wraps to 0, the parent is empty and the
    // file is what is missing.
    std::string parent = native.substr(0, native.find_last_of('/') + 1);
    struct stat pst;
    if (!parent.empty() && stat(parent.c_str(), &pst) != 0) return kShellPathNotFound;
    return kShellFileNotFound;
  }
  if (!dir.empty()) {
    struct stat dst;
    if (stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return kShellPathNotFound;
  }
  std::vector<std::string> argv;
  // The runner opens the .exe itself, so the file needs no execute permission; the list becomes,
  // say, "wine", "/g/a.exe", then the arguments. Anything else is executed directly and must have
  // that permission.
  if (EndsWithIgnoreCase(native, ".exe") && !runner.empty()) {
    argv.push_back(std::string(runner));
  } else if (access(native.c_str(), X_OK) != 0) {
    return kShellAccessDenied;
  }
  argv.push_back(native);
  for (std::string& a : SplitCommandLine(args)) argv.push_back(std::move(a));
  return Spawn(argv, dir);
}

int ShellOpen(std::string_view url) {
  std::string lower = AsciiLower(url);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return kShellFileNotFound;
  // The URL is a single argument, so no character in it is read as shell syntax. Success means
  // that xdg-open started, not that a page was shown.
  return Spawn({"xdg-open", std::string(url)}, "");
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The 0 asks about the caller itself. If the call fails, the count falls back to the machine's
  // processors.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell, and callers are promised at least 1.
  return hw == 0 ? 1 : static_cast<int>(hw);
}

}  // namespace platform
