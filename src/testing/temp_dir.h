#pragma once

#include <string>
#include <string_view>

namespace testing_util {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path, without a trailing separator.
  const std::string& path() const { return path_; }
  // Native path of a child; `rel` may use slashes or backslashes.
  std::string Child(std::string_view rel) const;
  // Program-style folder path ending in a backslash (what LauncherDir looks like).
  std::string ProgramDir() const { return path_ + "\\"; }

  // Writes a file (creating its folders).
  void WriteFile(std::string_view rel, std::string_view data) const;
  std::string ReadFile(std::string_view rel) const;

 private:
  std::string path_;
};

// Writes `data` to a native path, creating folders.
void WriteFileAt(const std::string& native_path, std::string_view data);
std::string ReadFileAt(const std::string& native_path);

}  // namespace testing_util
