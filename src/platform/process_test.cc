#include "platform/process.h"

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Waits until `pred` holds or about two seconds pass.
template <typename Pred>
bool Eventually(Pred pred) {
  // 400 tries 5 ms apart; the last check after the loop catches a change during the final sleep.
  for (int i = 0; i < 400; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

TEST(ProcessTest, FindsARunningProgramByNameInAnyCase) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork() and /bin/sleep";
#else
  testing_util::TempDir dir;
  // A copy of sleep under a Windows-looking name, as a game run natively would appear.
  const std::string exe = dir.Child("ElementClient.exe");
  testing_util::WriteFileAt(exe, ReadWholeFile("/bin/sleep"));
  ::chmod(exe.c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    execl(exe.c_str(), exe.c_str(), "5", nullptr);
    _exit(127);
  }
  // Until the child reaches execl it still runs under the test program's name.
  EXPECT_TRUE(Eventually([] { return IsProcessRunning("elementclient.exe"); }));
  EXPECT_TRUE(IsProcessRunning("ELEMENTCLIENT.EXE"));
  kill(pid, SIGKILL);
  // Killed but not reaped, the child would keep its /proc entry.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(Eventually([] { return !IsProcessRunning("elementclient.exe"); }));
#endif
}

TEST(ProcessTest, FindsAProgramRunThroughARunnerByItsArgv0) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork() and a runner; no runner on Windows";
#else
  pid_t pid = fork();
  if (pid == 0) {
    // What a runner's process looks like: argv[0] names the Windows program.
    execl("/bin/sleep", "C:\\Games\\element\\ElementClient.exe", "5", nullptr);
    _exit(127);
  }
  EXPECT_TRUE(Eventually([] { return IsProcessRunning("elementclient.EXE"); }));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(IsProcessRunning("no-such-program-here.exe"));
#endif
}

// The process found is named: its number and the path it was started as, so that a player can
// tell which one the launcher waits for.
TEST(ProcessTest, NamesTheProcessItFinds) {
#ifdef _WIN32
  // This very program, by its file name: found with its number and its whole path.
  const std::optional<RunningProcess> self = FindRunningProcess(FileNameOf(ExecutablePath()));
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->pid, GetCurrentProcessId());
  EXPECT_EQ(LowerCase(ProgramPath(self->path)), LowerCase(ExecutablePath()));
#else
  testing_util::TempDir dir;
  // A name no other test starts, under a path of its own; a native copy and one run by a runner.
  const std::string name = "named-" + std::to_string(getpid()) + ".exe";
  const std::string copy = dir.Child(name);
  testing_util::WriteFileAt(copy, ReadWholeFile("/bin/sleep"));
  ::chmod(copy.c_str(), 0755);
  const std::string argv0 = "C:\\Games\\elsewhere\\" + name;
  for (const auto& [exe, shown] :
       {std::pair{copy, copy}, std::pair{std::string("/bin/sleep"), argv0}}) {
    SCOPED_TRACE(shown);
    const std::string started_as = exe == copy ? copy : argv0;
    pid_t pid = fork();
    if (pid == 0) {
      execl(exe.c_str(), started_as.c_str(), "5", nullptr);
      _exit(127);
    }
    EXPECT_TRUE(Eventually([&] { return FindRunningProcess(name).has_value(); }));
    const std::optional<RunningProcess> found = FindRunningProcess(name);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pid, static_cast<uint32_t>(pid));
    EXPECT_EQ(found->path, shown);
  }
  EXPECT_FALSE(FindRunningProcess(name).has_value());
#endif
}

TEST(ProcessTest, StartProgramResultCodes) {
#ifdef _WIN32
  // The system's command interpreter stands in for the game.
  testing_util::TempDir dir;
  const std::string root = dir.ProgramDir();
  const char* system_root = std::getenv("SystemRoot");
  ASSERT_NE(system_root, nullptr);
  const std::string cmd = std::string(system_root) + "\\system32\\cmd.exe";
  EXPECT_EQ(StartProgram(root + "missing.exe", "", root), kShellFileNotFound);
  EXPECT_EQ(StartProgram(root + "nodir\\x.exe", "", root), kShellPathNotFound);
  EXPECT_EQ(StartProgram(cmd, "", root + "nodir"), kShellPathNotFound);

  // The redirection is cmd's own; the relative out.txt lands in root because that is the working
  // folder.
  EXPECT_GT(StartProgram(cmd, "/c echo first two> out.txt", root), 32);
  bool written = false;
  // Up to 1000 waits of 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && !written; ++i) {  // a cold start of the interpreter takes a while
    written = FileSize(root + "out.txt") > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(written);
  // A size above zero may be seen before the writer is done; this gives it time to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dir.ReadFile("out.txt"), "first two\r\n");
#else
  testing_util::TempDir dir;
  // Has no execute permission, which is what gives access denied below.
  dir.WriteFile("plain.txt", "not a program");
  dir.WriteFile("run.sh", "#!/bin/sh\necho \"$1|$2\" > \"$PWD/out.txt\"\n");
  ::chmod(dir.Child("run.sh").c_str(), 0755);
  const std::string root = dir.ProgramDir();

  EXPECT_EQ(StartProgram(root + "missing", "", root), kShellFileNotFound);
  EXPECT_EQ(StartProgram(root + "nodir\\x", "", root), kShellPathNotFound);
  EXPECT_EQ(StartProgram(root + "plain.txt", "", root), kShellAccessDenied);
  EXPECT_EQ(StartProgram(root + "run.sh", "", root + "nodir"), kShellPathNotFound);
  // A Windows program whose runner is missing.
  dir.WriteFile("game.exe", "MZ");
  // The file is not executable, yet that check is skipped because a runner is named; the code
  // comes from the failed execvp through Spawn's pipe.
  EXPECT_EQ(StartProgram(root + "game.exe", "", root, "no-such-runner-xyz"), kShellFileNotFound);

  // The quotes group the second argument, so the script gets two and joins them with a bar.
  EXPECT_GT(StartProgram(root + "run.sh", "first \"two words\"", root), 32);
  EXPECT_TRUE(Eventually([&] { return FileSize(root + "out.txt") > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dir.ReadFile("out.txt"), "first|two words\n");
#endif
}

// The test program itself runs: found by its file name in another case.
TEST(ProcessTest, FindsItselfByNameInAnyCase) {
  std::string self = FileNameOf(ExecutablePath());
  ASSERT_FALSE(self.empty());
  for (char& c : self) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsProcessRunning(self));
  // The whole name must match: a longer one with the same start does not count.
  EXPECT_FALSE(IsProcessRunning(self + "X"));
}

TEST(ProcessTest, ShellOpenAcceptsOnlyWebAddresses) {
  EXPECT_EQ(ShellOpen("file:///etc/passwd"), kShellFileNotFound);
  EXPECT_EQ(ShellOpen("javascript:alert(1)"), kShellFileNotFound);
  EXPECT_EQ(ShellOpen("--help"), kShellFileNotFound);
}

TEST(ProcessTest, SplitCommandLine) {
  EXPECT_EQ(SplitCommandLine("a  b"), (std::vector<std::string>{"a", "b"}));
  // The last pair of quotes yields an empty third argument.
  EXPECT_EQ(SplitCommandLine("\"x y\" z \"\""), (std::vector<std::string>{"x y", "z", ""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

// Worker counts follow the processors the program is confined to, not the machine's.
TEST(ProcessTest, UsableProcessorsFollowTheAffinityMask) {
  const int all = UsableProcessors();
  ASSERT_GE(all, 1);
  if (all < 2) GTEST_SKIP() << "one processor only";
#ifdef _WIN32
  DWORD_PTR mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mask, &system_mask));
  if (!SetProcessAffinityMask(GetCurrentProcess(), mask & (~mask + 1))) {
    GTEST_SKIP() << "the affinity mask cannot be set here";
  }
  EXPECT_EQ(UsableProcessors(), 1);
  SetProcessAffinityMask(GetCurrentProcess(), mask);
#else
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &two);
      ++n;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
  EXPECT_EQ(UsableProcessors(), 2);
  sched_setaffinity(0, sizeof(saved), &saved);
#endif
  EXPECT_EQ(UsableProcessors(), all);
}

}  // namespace
}  // namespace platform
