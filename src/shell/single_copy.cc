#include "shell/single_copy.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/path.h"
#include "platform/text.h"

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
  // The path's text is UTF-8 (a narrow path would be read in the system's code page on Windows).
  const std::string utf8 = platform::NativePath(launcher_dir);
  std::filesystem::path native(std::u8string(utf8.begin(), utf8.end()));
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(native, ec);
  const std::u8string resolved = (ec ? native.lexically_normal() : canonical).u8string();
  std::string key(resolved.begin(), resolved.end());
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  // Letter case too: Windows finds "C:\Games\Client" under "c:\games\CLIENT" and keeps the
  // spelling it was given. Where names are case-sensitive, existing folders were already resolved
  // to their one spelling; two folders that differ only in case then share a guard, which never
  // lets two copies work on one client.
  key = platform::LowerCase(key);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  return std::string(kMutexName) + "-" + hex;
}

}  // namespace shell
