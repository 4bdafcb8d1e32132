#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32.h"

namespace platform {
namespace {

DWORD StdHandleId(StdStream stream) {
  return stream == StdStream::kIn    ? STD_INPUT_HANDLE
         : stream == StdStream::kOut ? STD_OUTPUT_HANDLE
                                     : STD_ERROR_HANDLE;
}

// Program text is UTF-8: the console shows it as such.
const bool g_utf8_console = [] {
  SetConsoleOutputCP(CP_UTF8);
  return true;
}();

}  // namespace

bool IsTerminal(StdStream stream) {
  HANDLE h = GetStdHandle(StdHandleId(stream));
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (stream == StdStream::kIn) return true;
  // Colours and cursor moves are virtual-terminal sequences; a console that cannot take them
  // counts as no terminal, so plain text is written.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// IsTerminal counts only consoles that take virtual-terminal sequences; TERM is not a Windows
// convention.
bool IsSmartTerminal(StdStream stream) { return stream != StdStream::kIn && IsTerminal(stream); }

void SetBinaryStdout() {
  (void)g_utf8_console;
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace platform
