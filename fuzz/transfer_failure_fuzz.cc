// Feeds arbitrary bytes to the readers of a failed transfer's details (the server's status line,
// the request's URL) and to the texts made of them: nothing may crash, a status code has three
// digits (or is 0), and every cause has a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/transfer_failure.h"
#include "shell/error_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int code = update::StatusOfLine(bytes);
  if (code < 0 || code > 999) __builtin_trap();
  const std::string server = update::ServerOfUrl(bytes);
  const auto cause = static_cast<platform::ErrorCause>(
      data[0] % (static_cast<unsigned>(platform::ErrorCause::kTransfer) + 1));
  if (shell::ErrorText(cause, server, code, bytes).empty()) __builtin_trap();
  return 0;
}
