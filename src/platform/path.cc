/*
 * Works on names and program paths as plain text, without looking at the disk. Both separators are
 * accepted on input, while those added or converted become backslashes. FileNameOf and DirectoryOf
 * cut at the same place, just after the last separator, so the directory followed by the name
 * gives the path back.
 */
#include "platform/path.h"

namespace platform {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string WindowsNameProblem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "not a file name";
  if (name.back() == '.' || name.back() == ' ') return "ends in a dot or a space";
  // Unsigned, so that the bytes of UTF-8 letters, 0x80 and above, do not count as negative values
  // below 32.
  for (unsigned char c : name) {
    if (c < 32 ||
        std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return "holds a character Windows does not allow in names";
    }
  }
  // The device names are reserved whatever follows a dot ("nul.txt"), and with spaces before it.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // "prn .x" has become "PRN" here and is refused; "COM10" is too long and "COM0" is outside the
  // digit range, so both pass.
  const bool device = stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
                      (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                       stem[3] >= '1' && stem[3] <= '9');
  if (device) return "a device name reserved by Windows";
  return {};
}

std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && !IsSep(path.back())) path += '\\';
  return path;
}

std::string FileNameOf(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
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
