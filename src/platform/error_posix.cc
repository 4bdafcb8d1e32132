#include "platform/error.h"

#include <cstring>

namespace platform {

std::string SystemErrorText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text;
}

void ThrowSystemError(const std::string& context, int err) {
  throw Error(context + ": " + SystemErrorText(err));
}

}  // namespace platform
