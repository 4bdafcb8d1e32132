#pragma once

// Shared by the *_win.cc files only: the Windows headers and the UTF-8 / UTF-16 path bridge.

#include <windows.h>

#include <string>
#include <string_view>

// <windows.h> maps DeleteFile to DeleteFileW; ours is platform::DeleteFile.
#undef DeleteFile

namespace platform::win {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The UTF-16 path for the Win32 API: separators as backslashes, and long paths given the
// "\\?\" form so they pass MAX_PATH.
std::wstring ApiPath(std::string_view program_path);

// The text of GetLastError() after a failed call, with `context` in front; `subject` is the
// file the call was about.
[[noreturn]] void ThrowLastError(const std::string& context, const std::string& subject = {});

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace platform::win
