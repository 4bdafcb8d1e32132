#pragma once

// The line that names the process taken for the running game, after the question to close it.

#include <cstdint>
#include <string>

namespace update {

// "\r\nЗапущена игра: PATH (процесс PID)".
inline std::string RunningGameText(const std::string& path, uint32_t pid) {
  return "\r\nЗапущена игра: " + path + " (процесс " + std::to_string(pid) + ")";
}

}  // namespace update
