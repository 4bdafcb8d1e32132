/*
 * Answers terminal questions with isatty and the TERM variable; SetBinaryStdout does nothing
 * because POSIX streams do not translate newlines.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

bool IsTerminal(StdStream stream) {
  int fd = stream == StdStream::kIn    ? STDIN_FILENO
           : stream == StdStream::kOut ? STDOUT_FILENO
                                       : STDERR_FILENO;
  return isatty(fd) == 1;
}

bool IsSmartTerminal(StdStream stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && term != nullptr && std::strcmp(term, "dumb") != 0;
}

void SetBinaryStdout() {}

}  // namespace platform
