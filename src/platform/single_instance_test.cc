#include "platform/single_instance.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/single_instance_test_helper.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

constexpr const char* kName = "5E0C2B1A-7D34-4F0E-9A61-3C2B8D9E4F10";

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRuntimeDirForTesting(dir_.path()); }
  void TearDown() override { SetRuntimeDirForTesting(""); }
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
  SetRuntimeDirForTesting(dir_.path() + "/no/such/folder");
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

// Lock files, lock folders and a second process: POSIX only.
#ifndef _WIN32
TEST_F(SingleInstanceTest, ReleaseLetsANewCopyRunAtOnce) {
  TiaSingleCopyApp first;
  ASSERT_TRUE(first.Test(kName, "Ardeven Launcher", true, true, true));
  EXPECT_EQ(RunSecondCopy(), 0);
  TiaSingleCopyApp::ReleaseHeld();
  EXPECT_EQ(RunSecondCopy(), 1);
  first.Release();  // again, and then the destructor: nothing more happens
}

// An environment variable set or unset for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Without a runtime folder the lock goes to <tmp>/launcher-<uid>, but only when that folder is
// this user's own and private; otherwise to a private folder in the home, so that nobody else
// can hold (or redirect) the lock of every start.
TEST_F(SingleInstanceTest, TheFallbackFolderIsUsedOnlyWhenPrivateToTheUser) {
  namespace fs = std::filesystem;
  SetRuntimeDirForTesting("");
  const std::string tmp = dir_.path() + "/tmp";
  const std::string home = dir_.path() + "/home";
  const std::string own = "launcher-" + std::to_string(getuid());
  const std::string fallback = tmp + "/" + own;
  const std::string in_home = home + "/.cache/" + own;
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv user_home("HOME", home.c_str());
  fs::create_directories(home);
  SetTmpBaseForTesting(tmp);

  struct Case {
    const char* what;
    std::function<void()> prepare;  // what another user (or an accident) left in <tmp>
    const std::string& used;        // where the lock must be
  };
  const Case cases[] = {
      {"missing: made private", [] {}, fallback},
      {"private and ours", [&] { mkdir(fallback.c_str(), 0700); }, fallback},
      {"another user's",
       [&] {
         mkdir(fallback.c_str(), 0700);
         ASSERT_EQ(chown(fallback.c_str(), getuid() + 4242, getgid()), 0);
       },
       in_home},
      {"open to others",
       [&] {
         mkdir(fallback.c_str(), 0700);
         chmod(fallback.c_str(), 0777);
       },
       in_home},
      {"a link to a private folder",
       [&] {
         fs::create_directories(dir_.path() + "/elsewhere");
         chmod((dir_.path() + "/elsewhere").c_str(), 0700);
         fs::create_directory_symlink(dir_.path() + "/elsewhere", fallback);
       },
       in_home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp);
    fs::remove_all(home + "/.cache");
    fs::create_directories(tmp);
    c.prepare();
    {
      TiaSingleCopyApp first;
      ASSERT_TRUE(first.Test(kName, "Ardeven Launcher", false, false, false));
      EXPECT_TRUE(fs::exists(c.used + "/" + kName + ".lock"));
      struct stat st {};
      ASSERT_EQ(lstat(c.used.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // The guard works there: a second copy is refused.
      EXPECT_EQ(RunSecondCopy(), 0);
    }
    EXPECT_FALSE(fs::exists(dir_.path() + "/elsewhere/" + kName + ".lock"));
  }
  SetTmpBaseForTesting("");
}

// A lock file that is a link is not followed: the file it points to stays untouched.
TEST_F(SingleInstanceTest, TheLockFileIsNeverFollowedThroughALink) {
  namespace fs = std::filesystem;
  const std::string victim = dir_.path() + "/victim";
  fs::create_directories(dir_.path() + "/run");
  chmod((dir_.path() + "/run").c_str(), 0700);
  SetRuntimeDirForTesting(dir_.path() + "/run");
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
  }
  fs::create_symlink(victim, dir_.path() + "/run/" + kName + ".lock");
  TiaSingleCopyApp guard;
  EXPECT_TRUE(guard.Test(kName, "Ardeven Launcher", false, false, false));
  EXPECT_NE(guard.Problem().find("link"), std::string::npos) << guard.Problem();
  // Nothing holds the victim: another process can lock it.
  int fd = open(victim.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}
#endif  // _WIN32

}  // namespace
}  // namespace platform
