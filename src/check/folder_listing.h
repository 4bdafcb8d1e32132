#pragma once

#include <string>
#include <unordered_map>

namespace verify {

// Which loose files the client's folders hold, each folder read once for a run: whether a listed
// file is there is answered from memory instead of a look-up per line and spelling (names compare
// without regard to case, as everywhere in the client). What the run itself writes is asked of
// the disk again.
class FolderListing {
 public:
  // True when `path` (a program path, any case) names a regular file, as platform::FileExists.
  bool FileExists(const std::string& path);
  // The run wrote, replaced or removed `path`: it is looked up on the disk from now on.
  void Changed(const std::string& path);
  void Clear() { folders_.clear(); }

 private:
  enum class Kind { kFile, kOther, kAsk };
  struct Folder {
    bool unreadable = false;                      // every name is looked up on the disk
    std::unordered_map<std::string, Kind> names;  // lower case
  };
  Folder& Listed(const std::string& folder);

  std::unordered_map<std::string, Folder> folders_;  // by lower-case folder path
};

}  // namespace verify
