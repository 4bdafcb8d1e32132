#include "platform/terminal.h"

#include "platform/win32.h"

namespace platform {

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 10) return width;
  }
  return 80;
}

std::optional<std::string> ReadLineWithTimeout(int timeout_ms, bool* eof) {
  if (eof != nullptr) *eof = false;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) {
    // A console handle is signalled for any input event; wait for a whole line only after that.
    DWORD r = WaitForSingleObject(in, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (r != WAIT_OBJECT_0) return std::nullopt;
  } else if (GetFileType(in) == FILE_TYPE_PIPE && timeout_ms >= 0) {
    // Pipes cannot be waited on: poll for available bytes until the time is up.
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
      DWORD avail = 0;
      if (!PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr)) break;  // closed: read EOF
      if (avail > 0) break;
      if (GetTickCount64() >= end) return std::nullopt;
      Sleep(10);
    }
  }
  std::string line;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) {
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
