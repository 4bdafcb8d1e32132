/*
 * Turns Windows error codes into message text, causes and thrown Errors. ThrowLastError passes the
 * thread's last error to ThrowSystemError, which joins the text from SystemErrorText with the
 * cause from CauseOfSystemError.
 */
#include "platform/error.h"

#include "platform/win32.h"

namespace platform {

std::string SystemErrorText(int err) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast of &text; LocalFree must release it. No arguments
  // are passed, so inserts such as %1 have to stay unexpanded.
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
  // Also reached when the text was nothing but stops and blanks. The cast shows a code of -1 as
  // 4294967295.
  if (out.empty()) out = "Error " + std::to_string(static_cast<unsigned>(err));
  return out;
}

ErrorCause CauseOfSystemError(int err) {
  switch (static_cast<DWORD>(err)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return ErrorCause::kDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return ErrorCause::kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return ErrorCause::kReadOnly;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorCause::kNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrorCause::kInUse;
    case ERROR_DIRECTORY:
      return ErrorCause::kIsFolder;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_CRC:
      return ErrorCause::kIo;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorCause::kOutOfMemory;
    default:
      return ErrorCause::kOther;
  }
}

void ThrowSystemError(const std::string& context, int err, const std::string& subject) {
  throw Error(context + ": " + SystemErrorText(err), CauseOfSystemError(err), subject, err);
}

namespace win {

// Call it straight after the failed call: another Windows call in between may replace the last
// error.
void ThrowLastError(const std::string& context, const std::string& subject) {
  ThrowSystemError(context, static_cast<int>(GetLastError()), subject);
}

}  // namespace win
}  // namespace platform
