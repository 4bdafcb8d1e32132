#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// What an error is about, for the texts the user is shown (shell/error_texts.h); the message
// stays the detailed text that goes to launcher.log.
enum class ErrorCause : uint8_t {
  kOther,
  // Files (the subject is the file's path).
  kDiskFull,
  kAccessDenied,
  kReadOnly,
  kNotFound,
  kInUse,
  kIsFolder,
  kIo,
  kOutOfMemory,
  // Transfers (the subject is the server, host:port, or the URL).
  kCannotResolve,
  kCannotConnect,
  kTimedOut,
  kConnectionClosed,
  kConnectionReset,
  kTlsFailure,
  kHttpStatus,  // the code is the status
  kTooLarge,
  kAborted,
  kUnsupportedUrl,
  kTransfer,  // any other transfer failure
};

// The one error kind raised by the platform layer; operations catch it and report its text.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  explicit Error(const char* message) : std::runtime_error(message) {}
  Error(const std::string& message, ErrorCause cause, std::string subject = {}, int code = 0)
      : std::runtime_error(message), cause_(cause), subject_(std::move(subject)), code_(code) {}

  ErrorCause cause() const { return cause_; }
  const std::string& subject() const { return subject_; }
  int code() const { return code_; }

 private:
  ErrorCause cause_ = ErrorCause::kOther;
  std::string subject_;
  int code_ = 0;
};

// The cause of any error: an Error's own, kOutOfMemory for std::bad_alloc, else kOther.
ErrorCause CauseOf(const std::exception& e);

// Raises an Error for the system error code `err` (errno on POSIX) with `context` in front; its
// cause is CauseOfSystemError(err), its subject `subject` (the file's path).
[[noreturn]] void ThrowSystemError(const std::string& context, int err,
                                   const std::string& subject = {});

// The system's text for an error code.
std::string SystemErrorText(int err);

// What a system error code means for the user (kOther for codes of no particular meaning).
ErrorCause CauseOfSystemError(int err);

}  // namespace platform
