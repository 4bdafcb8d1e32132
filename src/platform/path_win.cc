/*
 * The Windows side of the path functions: program paths are UTF-8 text and the system calls take
 * UTF-16, so paths go through win::ApiPath on their way to the disk. ApiPath also gives long paths
 * the form that lifts the length limit. The existence checks all read one attribute word through
 * Attributes, and ExecutablePath converts back with win::Utf8.
 */
#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace platform {
namespace win {

// The first call only measures, the second converts. With an explicit input length no terminator
// is counted, so `n` is exactly the string's size. Empty input returns early because the API
// treats a length of 0 as an error.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring ApiPath(std::string_view program_path) {
  std::wstring w = Wide(NativePath(program_path));
  // Below this length every API takes the path as it is; above it only the "\\?\" form passes,
  // and that form must be absolute and free of "." and ".." (GetFullPathNameW makes it so).
  constexpr size_t kShortEnough = MAX_PATH - 12;
  // The limit is 260 - 12 = 248, so 247 characters still go through unchanged. A path already in
  // the "\\?\" form must not be prefixed twice.
  if (w.size() < kShortEnough || w.starts_with(L"\\\\?\\")) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  // The measuring call counted the terminator and this one does not: for "C:\x" first 5, then 4.
  // The resize drops the spare character.
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // A network path has its own form: "\\srv\dir" loses its two backslashes and becomes
  // "\\?\UNC\srv\dir".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace win

namespace {

DWORD Attributes(std::string_view path) { return GetFileAttributesW(win::ApiPath(path).c_str()); }

}  // namespace

// Windows resolves letter case itself; only the separators change.
std::string NativePath(std::string_view path) { return ProgramPath(path); }

std::string DisplayPath(std::string_view path) { return ProgramPath(path); }

bool FileExists(std::string_view path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(std::string_view path) {
  DWORD a = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so without the first test
  // a missing path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(std::string_view path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

void CreateDirectories(std::string_view path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(win::ApiPath(path)), ec);
  if (ec) throw Error("Cannot create folder " + std::string(path) + ": " + ec.message());
}

const char* LauncherFileName() { return "launcher.exe"; }

std::string FileNameProblem(std::string_view name) { return WindowsNameProblem(name); }

std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A result that fills the buffer means the path was cut, so the buffer doubles (260, 520,
    // 1040) until there is room to spare.
    if (n < buf.size()) {
      buf.resize(n);
      return win::Utf8(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableDir() {
  return WithTrailingSeparator(ProgramPath(DirectoryOf(ExecutablePath())));
}

}  // namespace platform
