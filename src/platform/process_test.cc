#include "platform/process.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Waits until `pred` holds or about two seconds pass.
template <typename Pred>
bool Eventually(Pred pred) {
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
  EXPECT_TRUE(Eventually([] { return IsProcessRunning("elementclient.exe"); }));
  EXPECT_TRUE(IsProcessRunning("ELEMENTCLIENT.EXE"));
  kill(pid, SIGKILL);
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

TEST(ProcessTest, StartProgramResultCodes) {
#ifdef _WIN32
  GTEST_SKIP() << "starts a shell script and checks POSIX permissions";
#else
  testing_util::TempDir dir;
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
  EXPECT_EQ(StartProgram(root + "game.exe", "", root, "no-such-runner-xyz"), kShellFileNotFound);

  EXPECT_GT(StartProgram(root + "run.sh", "first \"two words\"", root), 32);
  EXPECT_TRUE(Eventually([&] { return FileSize(root + "out.txt") > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dir.ReadFile("out.txt"), "first|two words\n");
#endif
}

TEST(ProcessTest, ShellOpenAcceptsOnlyWebAddresses) {
  EXPECT_EQ(ShellOpen("file:///etc/passwd"), kShellFileNotFound);
  EXPECT_EQ(ShellOpen("javascript:alert(1)"), kShellFileNotFound);
  EXPECT_EQ(ShellOpen("--help"), kShellFileNotFound);
}

TEST(ProcessTest, SplitCommandLine) {
  EXPECT_EQ(SplitCommandLine("a  b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitCommandLine("\"x y\" z \"\""), (std::vector<std::string>{"x y", "z", ""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

}  // namespace
}  // namespace platform
