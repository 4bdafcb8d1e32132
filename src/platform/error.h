#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The one error kind raised by the platform layer; operations catch it and report its text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises an Error for the system error code `err` (errno on POSIX) with `context` in front.
[[noreturn]] void ThrowSystemError(const std::string& context, int err);

// The system's text for an error code.
std::string SystemErrorText(int err);

}  // namespace platform
