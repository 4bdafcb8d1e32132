#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The std::filesystem path of a UTF-8 path. A path made from a plain std::string takes its bytes
// in the C runtime's narrow encoding on Windows (not UTF-8: "сервер" would become "ÑÐµÑ..."); one
// made from char8_t text is read as UTF-8 everywhere. (path::string() gives UTF-8 back.)
inline std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace platform
