#pragma once

#include <optional>
#include <string>

#include "platform/console.h"

namespace platform {

// Width of the terminal on standard error, or 80.
int TerminalWidth();

// Reads one line from standard input, waiting at most `timeout_ms` (negative: no limit).
// Nothing on time-out; an empty optional with `eof` set at the end of input.
std::optional<std::string> ReadLineWithTimeout(int timeout_ms, bool* eof);

}  // namespace platform
