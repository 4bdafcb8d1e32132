#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(StdStream stream) {
  int fd = stream == StdStream::kIn    ? STDIN_FILENO
           : stream == StdStream::kOut ? STDOUT_FILENO
                                       : STDERR_FILENO;
  return isatty(fd) == 1;
}

void SetBinaryStdout() {}

}  // namespace platform
