/*
 * Turns an exception into the text shown to the user. The overload taking an exception extracts a
 * cause and its details, and the longer overload picks the wording from them. LoggedErrorText
 * first records the raw message, because the wording chosen for the user often leaves it out.
 */
#include "shell/error_texts.h"

#include "shell/log_file.h"
#include "shell/messages.h"

namespace shell {
namespace {

using platform::ErrorCause;

// A text followed by its subject; without one, a text that introduces it ends without its colon.
std::string WithSubject(const char* text, const std::string& subject) {
  // A text "X:" with subject "a.txt" gives "X: a.txt"; with no subject it gives "X".
  std::string out(text);
  if (!subject.empty()) return out + " " + subject;
  if (!out.empty() && out.back() == ':') out.pop_back();
  return out;
}

// The launcher's own texts are Russian and begin with a Cyrillic letter (U+0400 to U+04FF, two
// bytes in UTF-8 starting with 0xD0 to 0xD3).
bool IsOwnText(const std::string& message) {
  if (message.size() < 2) return false;
  // Plain char may be signed, which would make 0xD0 negative and the range test below fail. For
  // the bytes D0 AF, the lead is in range and AF & C0 is 80, so the text counts as our own. Only
  // the first character is examined.
  const auto lead = static_cast<unsigned char>(message[0]);
  const auto next = static_cast<unsigned char>(message[1]);
  return lead >= 0xD0 && lead <= 0xD3 && (next & 0xC0) == 0x80;
}

// The exact codes come before the range: 404 and 403 have fixed texts, 503 gets the server error
// text with its number, and 302 falls through to the general one.
std::string StatusText(int code) {
  if (code == 404) return error_text::kHttpNotFound;
  if (code == 403) return error_text::kHttpForbidden;
  if (code >= 500 && code <= 599) return Format(error_text::kHttpServerError, code);
  return Format(error_text::kHttpStatus, code);
}

}  // namespace

std::string ErrorText(ErrorCause cause, const std::string& subject, int code,
                      const std::string& message) {
  namespace t = error_text;
  // Causes whose text is returned without WithSubject drop the subject even when one is given.
  // With no default label, a compiler that checks enum switches can report a cause missing here.
  switch (cause) {
    case ErrorCause::kDiskFull:
      return t::kDiskFull;
    case ErrorCause::kAccessDenied:
      return WithSubject(t::kAccessDenied, subject);
    case ErrorCause::kReadOnly:
      return WithSubject(t::kReadOnly, subject);
    case ErrorCause::kNotFound:
      return WithSubject(t::kNotFound, subject);
    case ErrorCause::kInUse:
      return WithSubject(t::kInUse, subject);
    case ErrorCause::kIsFolder:
      return WithSubject(t::kIsFolder, subject);
    case ErrorCause::kIo:
      return WithSubject(t::kIo, subject);
    case ErrorCause::kOutOfMemory:
      return t::kOutOfMemory;
    case ErrorCause::kCannotResolve:
      return WithSubject(t::kCannotResolve, subject);
    case ErrorCause::kCannotConnect:
      return WithSubject(t::kCannotConnect, subject);
    case ErrorCause::kTimedOut:
      return WithSubject(t::kTimedOut, subject);
    case ErrorCause::kConnectionClosed:
      return t::kConnectionClosed;
    case ErrorCause::kConnectionReset:
      return t::kConnectionReset;
    case ErrorCause::kTlsFailure:
      return WithSubject(t::kTlsFailure, subject);
    case ErrorCause::kHttpStatus:
      return StatusText(code);
    case ErrorCause::kTooLarge:
      return t::kTooLarge;
    case ErrorCause::kAborted:
      return t::kAborted;
    case ErrorCause::kUnsupportedUrl:
      return WithSubject(t::kUnsupportedUrl, subject);
    case ErrorCause::kTransfer:
      return WithSubject(t::kTransfer, subject);
    case ErrorCause::kOther:
      break;
  }
  // Reached for kOther. A message already in the launcher's language wins over the subject; any
  // other message is replaced by a general text, naming the subject if there is one.
  if (IsOwnText(message)) return message;
  return subject.empty() ? std::string(t::kUnknown) : WithSubject(t::kFileFailed, subject);
}

std::string ErrorText(const std::exception& e) {
  // The pointer form of dynamic_cast yields null for other exception types instead of throwing.
  // Those have no subject or code to pass on, so only their cause is worked out.
  if (const auto* error = dynamic_cast<const platform::Error*>(&e)) {
    return ErrorText(error->cause(), error->subject(), error->code(), error->what());
  }
  return ErrorText(platform::CauseOf(e), std::string(), 0, e.what());
}

std::string LoggedErrorText(const std::exception& e) {
  try {
    // Logging comes first but cannot prevent the return below: a standard exception from the write
    // is swallowed.
    WriteLogFile(std::string("Error: ") + e.what());
  } catch (const std::exception&) {
    // The text is shown all the same.
  }
  return ErrorText(e);
}

}  // namespace shell
