/*
 * Points descriptor 2 at a pseudo-terminal, tries three TERM settings, then puts the descriptor
 * and the environment back before checking the results.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

#ifndef _WIN32
// Standard error on a pseudo-terminal: a terminal, smart unless TERM is missing or "dumb".
TEST(ConsoleTest, ASmartTerminalIsATerminalWithAUsableTerm) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the process's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const char* old_term = std::getenv("TERM");
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string saved_term = old_term != nullptr ? old_term : "";
  const int saved_err = ::dup(2);
  struct Case {
    const char* term;  // nullptr: unset
    bool smart;
  } cases[] = {{"xterm-256color", true}, {"dumb", false}, {nullptr, false}};
  ::dup2(slave, 2);
  // Results are only stored while standard error is redirected, so failure messages go to the real
  // one.
  bool got[3];
  for (int i = 0; i < 3; ++i) {
    if (cases[i].term != nullptr) {
      ::setenv("TERM", cases[i].term, 1);
    } else {
      ::unsetenv("TERM");
    }
    got[i] = IsSmartTerminal(StdStream::kErr);
  }
  const bool terminal = IsTerminal(StdStream::kErr);
  ::dup2(saved_err, 2);
  ::close(saved_err);
  ::close(slave);
  ::close(master);
  // Tests old_term, not saved_term, so a TERM that was unset does not come back as an empty one.
  if (old_term != nullptr) {
    ::setenv("TERM", saved_term.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
  EXPECT_TRUE(terminal);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], cases[i].smart) << i;
}
#endif

}  // namespace
}  // namespace platform
