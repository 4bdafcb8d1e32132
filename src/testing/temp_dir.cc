/*
 * Gives a test its own folder on disk, and reads and writes whole files in binary mode. The
 * constructor fixes path_, Child builds the paths below it, and WriteFile and ReadFile hand such a
 * path to WriteFileAt and ReadFileAt. Failures to create, read or write throw, while the
 * destructor drops its errors.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#endif
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_util {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
#ifdef _WIN32
  // No mkdtemp: a unique name, then a folder that must be new.
  std::error_code ec;
  // _mktemp only makes up a name. create_directory returns false for a folder that already exists,
  // so a name taken in the meantime is an error and not a shared folder.
  if (_mktemp(tmpl.data()) == nullptr || !fs::create_directory(tmpl, ec))
    throw std::runtime_error("cannot create a temporary folder");
#else
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
#endif
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The owner's rights come back first, since a POSIX folder without them cannot be listed or
  // emptied. The error code overloads are used because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Child(std::string_view rel) const {
  // The system's own separator, so that a child's path equals what the platform layer reports
  // (Windows: backslashes only).
  const char sep = static_cast<char>(fs::path::preferred_separator);
  std::string r(rel);
  for (char& c : r) {
    if (c == '\\' || c == '/') c = sep;
  }
  return path_ + sep + r;
}

void TempDir::WriteFile(std::string_view rel, std::string_view data) const {
  WriteFileAt(Child(rel), data);
}

std::string TempDir::ReadFile(std::string_view rel) const { return ReadFileAt(Child(rel)); }

void WriteFileAt(const std::string& native_path, std::string_view data) {
  fs::path p(native_path);
  // A bare file name has no parent, and there is then no folder to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + native_path);
}

std::string ReadFileAt(const std::string& native_path) {
  std::ifstream in(native_path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + native_path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testing_util
