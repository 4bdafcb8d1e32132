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

bool StdOutAndErrShared() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || err == nullptr ||
      err == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (out == err) return true;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) && GetConsoleMode(err, &mode)) return true;  // one console
  // One file: the same volume and file index (pipes have none and count as apart).
  BY_HANDLE_FILE_INFORMATION a, b;
  return GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(err, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

void SetBinaryStdout() {
  (void)g_utf8_console;
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace platform
