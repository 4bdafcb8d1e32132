#include "platform/path_posix.h"
#include "platform/path.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/error.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// lstat does not follow links, so a dangling link counts as an existing entry.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case, or empty.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  const bool ascii_name = IsAscii(name);
  std::string folded;  // computed only when a name needs full case folding
  // Stops at the first match in the order readdir gives, which is not sorted.
  while (dirent* e = readdir(d)) {
    const char* candidate = e->d_name;
    if (std::strcmp(candidate, ".") == 0 || std::strcmp(candidate, "..") == 0) continue;
    bool same;
    if (ascii_name && IsAscii(candidate)) {
      // Most names are ASCII: compare without building folded copies.
      same = AsciiLower(candidate) == AsciiLower(name);
    } else {
      if (folded.empty()) folded = LowerCase(name);
      same = LowerCase(candidate) == folded;
    }
    if (same) {
      found = candidate;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

// `path` with its separators as the system writes them, without looking at the disk.
std::string PlainNativePath(std::string_view path) {
  std::string out;
  size_t i = 0;
  if (!path.empty() && IsSep(path[0])) {
    out = "/";
    while (i < path.size() && IsSep(path[i])) ++i;
  }
  bool first = true;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) ++j;
    // After a leading "/" no second one is added: "\a\b" becomes "/a/b".
    if (!first && !out.empty() && out.back() != '/') out += '/';
    out.append(path.substr(i, j - i));
    first = false;
    i = j;
    bool trailing = false;
    while (i < path.size() && IsSep(path[i])) {
      ++i;
      trailing = true;
    }
    // A run of separators at the end is kept as a single slash.
    if (trailing && i == path.size()) out += '/';
  }
  return out;
}

std::string DisplayPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string NativePath(std::string_view path) {
  // Most paths name what is on disk with the right case: one look-up instead of one per folder.
  if (std::string plain = PlainNativePath(path); Exists(plain)) return plain;
  std::string out;
  size_t i = 0;
  if (!path.empty() && IsSep(path[0])) {
    out = "/";
    while (i < path.size() && IsSep(path[i])) ++i;
  }
  bool resolving = true;
  bool first = true;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) ++j;
    std::string comp(path.substr(i, j - i));
    // Taken before the separator is added; empty for the first component of a relative path, which
    // is then looked up in ".".
    std::string parent = out;
    if (!first && !out.empty() && out.back() != '/') out += '/';
    if (comp == "." || comp == "..") {
      out += comp;
    } else if (resolving) {
      std::string candidate = out + comp;
      if (!Exists(candidate)) {
        std::string dir = parent.empty() ? "." : parent;
        std::string match = FindIgnoringCase(dir, comp);
        if (!match.empty()) {
          // Goes on with the spelling on disk: for "Data\New.TXT" with a folder "data", out
          // becomes "data", then "data/New.TXT" as no entry matches the file name.
          comp = match;
        } else {
          resolving = false;  // nothing below a missing folder can exist
        }
      }
      out += comp;
    } else {
      out += comp;
    }
    first = false;
    i = j;
    bool trailing = false;
    while (i < path.size() && IsSep(path[i])) {
      ++i;
      trailing = true;
    }
    if (trailing && i == path.size()) out += '/';
  }
  return out;
}

namespace {
// stat() of what `path` names: the spelling given first, which answers for most paths in one
// call, then the case-insensitive look-up.
bool StatNative(std::string_view path, struct stat& st) {
  return stat(PlainNativePath(path).c_str(), &st) == 0 || stat(NativePath(path).c_str(), &st) == 0;
}
}  // namespace

bool FileExists(std::string_view path) {
  struct stat st;
  return StatNative(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return StatNative(path, st) && S_ISDIR(st.st_mode);
}

bool PathExists(std::string_view path) { return Exists(NativePath(path)); }

void CreateDirectories(std::string_view path) {
  std::error_code ec;
  std::string native = NativePath(path);
  std::filesystem::create_directories(native, ec);
  // A folder that is already there leaves ec clear, so repeating the call raises nothing.
  if (ec) throw Error("Cannot create folder " + std::string(path) + ": " + ec.message());
}

const char* LauncherFileName() { return "launcher"; }

std::string FileNameProblem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "not a file name";
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return "holds a character the file system does not allow in names";
  }
  return {};
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir() {
  // From "/opt/app/launcher" this makes "/opt/app/", then "\opt\app\"; an empty ExecutablePath
  // gives an empty folder.
  return WithTrailingSeparator(ProgramPath(DirectoryOf(ExecutablePath())));
}

}  // namespace platform
