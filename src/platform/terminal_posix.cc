/*
 * Asks standard error for its width and reads standard input unbuffered, using poll for the
 * time-out.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

int TerminalWidth() {
  winsize ws{};
  // A width of 10 or less, such as an unset 0, gives 80.
  if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

std::optional<std::string> ReadLineWithTimeout(int timeout_ms, bool* eof) {
  if (eof != nullptr) *eof = false;
  pollfd pfd{0, POLLIN, 0};
  int r = poll(&pfd, 1, timeout_ms);
  if (r <= 0) return std::nullopt;
  std::string line;
  char c;
  for (;;) {
    // Byte by byte, so input after the newline stays in the descriptor for the next call's poll.
    ssize_t n = read(0, &c, 1);
    if (n <= 0) {
      // Unterminated text, such as "ab" before the end, is returned as a line with eof still
      // false.
      if (line.empty()) {
        if (eof != nullptr) *eof = true;
        return std::nullopt;
      }
      return line;
    }
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
}

}  // namespace platform
