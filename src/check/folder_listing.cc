#include "check/folder_listing.h"

#include <exception>

#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"

namespace verify {

FolderListing::Folder& FolderListing::Listed(const std::string& folder) {
  const std::string key = platform::LowerCase(folder);
  auto it = folders_.find(key);
  if (it != folders_.end()) return it->second;
  Folder listed;
  try {
    // A folder that is not there holds nothing (until the run writes into it).
    if (platform::DirectoryExists(folder)) {
      for (const platform::DirEntry& e : platform::ListDirectoryKinds(folder)) {
        const Kind kind = e.is_regular ? Kind::kFile : Kind::kOther;
        auto [name, first] = listed.names.emplace(platform::LowerCase(e.name), kind);
        // Names differing only in case (possible on this system): the disk decides which.
        if (!first && name->second != kind) name->second = Kind::kAsk;
      }
    }
  } catch (const std::exception&) {
    listed = Folder{};
    listed.unreadable = true;
  }
  return folders_.emplace(key, std::move(listed)).first->second;
}

bool FolderListing::FileExists(const std::string& path) {
  Folder& folder = Listed(platform::DirectoryOf(path));
  if (folder.unreadable) return platform::FileExists(path);
  auto it = folder.names.find(platform::LowerCase(platform::FileNameOf(path)));
  if (it == folder.names.end()) return false;
  if (it->second == Kind::kAsk) return platform::FileExists(path);
  return it->second == Kind::kFile;
}

void FolderListing::Changed(const std::string& path) {
  auto it = folders_.find(platform::LowerCase(platform::DirectoryOf(path)));
  if (it == folders_.end()) return;  // read when first asked, with the change
  it->second.names[platform::LowerCase(platform::FileNameOf(path))] = Kind::kAsk;
}

}  // namespace verify
