#include "shell/single_copy.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/path.h"

namespace shell {
namespace {

// The lock names of every build begin with this.
constexpr const char* kMutexName = "6F2C9A41-3B7E-4D15-A8C2-95E0B7D4F318";

// FNV-1a, 64 bits: a short, stable name for a folder path of any length.
uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string SingleCopyName(const std::string& launcher_dir) {
  // One folder reached by different spellings (links, "..", a trailing separator) is one client.
  std::filesystem::path native(platform::NativePath(launcher_dir));
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(native, ec);
  std::string key = (ec ? native.lexically_normal() : canonical).string();
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  return std::string(kMutexName) + "-" + hex;
}

}  // namespace shell
