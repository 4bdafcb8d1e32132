#pragma once

#include <exception>
#include <string>

namespace shell {

inline constexpr const char* kLogFile = "launcher.log";

// Appends "<local date> <local time> <text>\r\n" as UTF-16LE to LauncherDir + launcher.log,
// creating it when missing. One lock is held from opening to closing, so lines of different
// threads never interleave. Raises platform::Error when the file cannot be written.
void WriteLogFile(const std::string& text);

// Writes a trace line only when debug logging is on; a failure to write it is ignored.
void TraceLog(const std::string& text);

// The application-level exception handler: writes the message to the log when debug logging is
// on, shows nothing, and never fails itself.
void HandleApplicationException(const std::exception& e);
void HandleApplicationException(const std::string& message);

}  // namespace shell
