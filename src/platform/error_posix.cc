#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string SystemErrorText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text;
}

ErrorCause CauseOfSystemError(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // beyond the size a file may have here: no room for it either
      return ErrorCause::kDiskFull;
    case EACCES:
    case EPERM:
      return ErrorCause::kAccessDenied;
    case EROFS:
      return ErrorCause::kReadOnly;
    case ENOENT:
    case ENOTDIR:
      return ErrorCause::kNotFound;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
      return ErrorCause::kInUse;
    case EISDIR:
      return ErrorCause::kIsFolder;
    case EIO:
      return ErrorCause::kIo;
    case ENOMEM:
      return ErrorCause::kOutOfMemory;
    default:
      return ErrorCause::kOther;
  }
}

void ThrowSystemError(const std::string& context, int err, const std::string& subject) {
  throw Error(context + ": " + SystemErrorText(err), CauseOfSystemError(err), subject, err);
}

}  // namespace platform
