/*
 * Edits program paths as plain text, without touching the disk, and takes a backslash or a slash
 * as separator.
 */
#include "platform/path.h"

namespace platform {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && !IsSep(path.back())) path += '\\';
  return path;
}

std::string FileNameOf(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  // A path ending in a separator gives an empty name: "a\b\" leaves nothing after the last one.
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string DirectoryOf(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ProgramPath(std::string_view native) {
  std::string out(native);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace platform
