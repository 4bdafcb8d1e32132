#include "platform/single_instance.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace platform {
namespace {

constexpr const char* kName = "5E0C2B1A-7D34-4F0E-9A61-3C2B8D9E4F10";

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { TiaSingleCopyApp::SetRuntimeDirForTesting(dir_.path()); }
  void TearDown() override { TiaSingleCopyApp::SetRuntimeDirForTesting(""); }
  testing_util::TempDir dir_;
};

#ifndef _WIN32
// Runs a second copy in another process; its exit status is 1 when Test returned true.
int RunSecondCopy(bool* warned_out = nullptr) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    TiaSingleCopyApp guard;
    char warned = 0;
    guard.SetWarning([&](const std::string& text, const std::string& caption) {
      warned = text == "Приложение уже запущено. Нельзя запустить вторую копию." &&
               caption == "Внимание!";
    });
    bool only = guard.Test(kName, "Ardeven Launcher", true, true, true);
    (void)!write(pipe_fds[1], &warned, 1);
    _exit(only ? 1 : 0);
  }
  close(pipe_fds[1]);
  char warned = 0;
  (void)!read(pipe_fds[0], &warned, 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (warned_out != nullptr) *warned_out = warned != 0;
  return WEXITSTATUS(status);
}
#endif

TEST_F(SingleInstanceTest, SecondCopyIsRefusedWarnedAndAsksTheFirstToShowItself) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork(); one process with two guards is tested below";
#else
  TiaSingleCopyApp first;
  std::atomic<int> requests{0};
  std::atomic<bool> flash{false}, restore{false};
  first.SetActivate([&](const TiaSingleCopyApp::Request& r) {
    flash = r.flash;
    restore = r.restore;
    ++requests;
  });
  ASSERT_TRUE(first.Test(kName, "Ardeven Launcher", true, true, true));

  bool warned = false;
  EXPECT_EQ(RunSecondCopy(&warned), 0);
  EXPECT_TRUE(warned);
  for (int i = 0; i < 500 && requests == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(flash);
  EXPECT_TRUE(restore);
#endif
}

TEST_F(SingleInstanceTest, ANewCopyRunsAfterTheFirstEnded) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork(); one process with two guards is tested below";
#else
  {
    TiaSingleCopyApp first;
    ASSERT_TRUE(first.Test(kName, "Ardeven Launcher", true, true, true));
    EXPECT_EQ(RunSecondCopy(), 0);
  }
  EXPECT_EQ(RunSecondCopy(), 1);
#endif
}

TEST_F(SingleInstanceTest, SimultaneousStartsLetExactlyOneRun) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork(); one process with two guards is tested below";
#else
  constexpr int kCopies = 6;
  pid_t pids[kCopies];
  for (int i = 0; i < kCopies; ++i) {
    pids[i] = fork();
    if (pids[i] == 0) {
      TiaSingleCopyApp guard;
      bool only = guard.Test(kName, "Ardeven Launcher", false, false, false);
      // Hold the lock long enough for every other copy to try.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      _exit(only ? 1 : 0);
    }
  }
  int running = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    running += WEXITSTATUS(status);
  }
  EXPECT_EQ(running, 1);
#endif
}

TEST_F(SingleInstanceTest, AnUnusableLockFolderRunsUnguarded) {
#ifdef _WIN32
  GTEST_SKIP() << "the named mutex needs no folder on Windows";
#else
  TiaSingleCopyApp::SetRuntimeDirForTesting(dir_.path() + "/no/such/folder");
  TiaSingleCopyApp a, b;
  EXPECT_TRUE(a.Test(kName, "Ardeven Launcher", false, false, false));
  EXPECT_TRUE(b.Test(kName, "Ardeven Launcher", false, false, false));
#endif
}

// The guard is per name, not per process: a second guard in the same process is refused, and
// its request reaches the first one's listener.
TEST_F(SingleInstanceTest, ASecondGuardInTheSameProcessIsRefusedAndReachesTheFirst) {
  std::atomic<int> requests{0};
  std::atomic<bool> flash{true}, restore{false};
  {
    TiaSingleCopyApp first;
    first.SetActivate([&](const TiaSingleCopyApp::Request& r) {
      flash = r.flash;
      restore = r.restore;
      ++requests;
    });
    ASSERT_TRUE(first.Test(kName, "Ardeven Launcher", false, false, false));
    TiaSingleCopyApp second;
    bool warned = false;
    second.SetWarning([&](const std::string&, const std::string&) { warned = true; });
    EXPECT_FALSE(second.Test(kName, "Ardeven Launcher", false, true, true));
    EXPECT_TRUE(warned);
    for (int i = 0; i < 500 && requests == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(flash);
    EXPECT_TRUE(restore);
  }
  // Once the first guard is gone the name is free again.
  TiaSingleCopyApp third;
  EXPECT_TRUE(third.Test(kName, "Ardeven Launcher", false, false, false));
}

}  // namespace
}  // namespace platform
