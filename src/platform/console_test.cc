/*
 * Checks the terminal and shared-output queries by pointing the process's real standard streams at
 * a pseudo-terminal, files or a pipe. Each test saves the streams, gathers the answers in an array
 * while they are redirected, restores them and only then compares, so that a mismatch is reported
 * on the real output.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "testing/temp_dir.h"

namespace platform {
namespace {

#ifndef _WIN32
// Standard error on a pseudo-terminal: a terminal, smart unless TERM is missing or "dumb".
TEST(ConsoleTest, ASmartTerminalIsATerminalWithAUsableTerm) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const char* old_term = std::getenv("TERM");
  // Copied because setenv and unsetenv may invalidate what getenv returned; old_term afterwards
  // only tells whether TERM was set.
  const std::string saved_term = old_term != nullptr ? old_term : "";
  const int saved_err = ::dup(2);
  struct Case {
    const char* term;  // nullptr: unset
    bool smart;
  } cases[] = {{"xterm-256color", true}, {"dumb", false}, {nullptr, false}};
  ::dup2(slave, 2);
  bool got[3];
  for (int i = 0; i < 3; ++i) {
    if (cases[i].term != nullptr) {
      ::setenv("TERM", cases[i].term, 1);
    } else {
      ::unsetenv("TERM");
    }
    got[i] = IsSmartTerminal(StdStream::kErr);
  }
  // TERM is unset by now: being a terminal does not depend on it.
  const bool terminal = IsTerminal(StdStream::kErr);
  ::dup2(saved_err, 2);
  ::close(saved_err);
  ::close(slave);
  ::close(master);
  if (old_term != nullptr) {
    ::setenv("TERM", saved_term.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
  EXPECT_TRUE(terminal);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], cases[i].smart) << i;
}
#endif

// Standard output and error are one place when they are the same file or pipe, not when they are
// two files (or a file and a pipe).
TEST(ConsoleTest, StdOutAndErrAreSharedWhenTheyReachOneFileOrPipe) {
  testing_util::TempDir dir;
  const std::string a = dir.path() + "/a.txt", b = dir.path() + "/b.txt";
  struct Case {
    const char* name;
    bool same_file;  // stderr on stdout's file (else on a second one)
  } cases[] = {{"one file", true}, {"two files", false}};
#ifdef _WIN32
  HANDLE saved_out = GetStdHandle(STD_OUTPUT_HANDLE), saved_err = GetStdHandle(STD_ERROR_HANDLE);
  bool got[2];
  for (int i = 0; i < 2; ++i) {
    auto open = [](const std::string& path) {
      // Write sharing lets a.txt be open twice at once. The two handles differ, so the match has
      // to come from the file's identity.
      return CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open(a), err = open(cases[i].same_file ? a : b);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    got[i] = StdOutAndErrShared();
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out);
    SetStdHandle(STD_ERROR_HANDLE, saved_err);
    CloseHandle(out);
    CloseHandle(err);
  }
#else
  // Text still buffered would otherwise land in the test's files once the descriptors move.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  // Two file cases, then the pipe at index 2.
  bool got[3];
  for (int i = 0; i < 2; ++i) {
    const int out = ::open(a.c_str(), O_WRONLY | O_CREAT, 0644);
    // The dup gives both streams one open file, as "2>&1" does.
    const int err = cases[i].same_file ? ::dup(out) : ::open(b.c_str(), O_WRONLY | O_CREAT, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    got[i] = StdOutAndErrShared();
    ::close(out);
    ::close(err);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[1], 1);
  ::dup2(fds[1], 2);
  got[2] = StdOutAndErrShared();
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(got[2]) << "one pipe";
#endif
  // The pipe has no row in cases, so this stops at 2.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(got[i], cases[i].same_file) << cases[i].name;
}

}  // namespace
}  // namespace platform
