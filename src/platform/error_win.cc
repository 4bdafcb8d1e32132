#include "platform/error.h"

#include "platform/win32.h"

namespace platform {

std::string SystemErrorText(int err) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text != nullptr) {
    out = win::Utf8(std::wstring_view(text, n));
    LocalFree(text);
  }
  // System texts end in a full stop and a line break; callers put the text in their own line.
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "Error " + std::to_string(static_cast<unsigned>(err));
  return out;
}

void ThrowSystemError(const std::string& context, int err) {
  throw Error(context + ": " + SystemErrorText(err));
}

namespace win {

void ThrowLastError(const std::string& context) {
  ThrowSystemError(context, static_cast<int>(GetLastError()));
}

}  // namespace win
}  // namespace platform
