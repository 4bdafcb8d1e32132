#include "update/patch_index.h"

#include <charconv>

#include "update/delta_patch.h"
#include "update/list_file.h"

namespace update {
namespace {

constexpr size_t kMaxPathBytes = 255;
constexpr uint64_t kMaxCopySize = uint64_t{1} << 53;

// A decimal number without sign, blanks or leading zeros.
bool ReadNumber(std::string_view digits, uint64_t& value) {
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

bool IsMd5Hex(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsPathChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string PatchIndexName(int number) {
  return "update" + std::to_string(number) + kPatchIndexSuffix;
}

bool IsPatchPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      if (!IsPathChar(c)) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<PatchIndex> ParsePatchIndex(std::string_view text, std::string& error) {
  if (text.size() > kMaxPatchIndexSize) {
    error = "the patch index is larger than " + std::to_string(kMaxPatchIndexSize) + " bytes";
    return std::nullopt;
  }
  PatchIndex index;
  size_t number = 0;
  for (const std::string& line : SplitListLines(text)) {
    ++number;
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(number) + " of the patch index";
    const size_t eq = line.find('=');
    const std::string_view path = std::string_view(line).substr(0, eq);
    if (eq == std::string::npos || !IsPatchPath(path)) {
      error = where + " does not start with a patch path and \"=\"";
      return std::nullopt;
    }
    const std::string_view value = std::string_view(line).substr(eq + 1);
    // <32 digits>,<32 digits>,<size>
    if (value.size() < 67 || value[32] != ',' || value[65] != ',' ||
        !IsMd5Hex(value.substr(0, 32)) || !IsMd5Hex(value.substr(33, 32))) {
      error = where + " has no from-MD5,to-MD5,size";
      return std::nullopt;
    }
    const std::string_view numbers = value.substr(66);
    const size_t comma = numbers.find(',');
    uint64_t size = 0, copy_size = 0;
    if (comma == std::string_view::npos || !ReadNumber(numbers.substr(0, comma), size) ||
        size == 0 || size > kMaxPatchContent) {
      error = where + " has no patch size from 1 to " + std::to_string(kMaxPatchContent);
      return std::nullopt;
    }
    if (!ReadNumber(numbers.substr(comma + 1), copy_size) || copy_size > kMaxCopySize) {
      error = where + " has no copy size";
      return std::nullopt;
    }
    std::pair<std::string, std::string> pair{std::string(value.substr(0, 32)),
                                             std::string(value.substr(33, 32))};
    if (pair.first == pair.second) {
      error = where + " patches a content into itself";
      return std::nullopt;
    }
    if (!index.emplace(std::move(pair), PatchEntry{std::string(path), size, copy_size}).second) {
      error = where + " names a patch a second time";
      return std::nullopt;
    }
  }
  return index;
}

std::string FormatPatchIndex(const PatchIndex& index) {
  std::string out;
  for (const auto& [pair, entry] : index) {
    out += entry.path + "=" + pair.first + "," + pair.second + "," + std::to_string(entry.size) +
           "," + std::to_string(entry.copy_size) + "\r\n";
  }
  return out;
}

}  // namespace update
