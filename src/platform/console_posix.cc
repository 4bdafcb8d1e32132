/*
 * Answers from the standard descriptors and TERM afresh on each call and keeps no state, so a
 * stream redirected with dup2 shows at once.
 */
#include "platform/console.h"

#include <sys/stat.h>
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

bool StdOutAndErrShared() {
  struct stat out {
  }, err{};
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
  // An inode number is unique only within its device, so both must match.
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void SetBinaryStdout() {}

}  // namespace platform
