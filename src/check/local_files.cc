/*
 * Names, fills and empties the folder where files are brought in before they take their place in
 * the client. Names there are MD5 digests of what a file is for, so a later run computes the same
 * name again without any stored index. The checked copy goes through a temporary file in that
 * folder and renames it over the target once its MD5 matches, while the cleanup recomputes body
 * names from the list to tell what can still be resumed.
 */
#include "check/local_files.h"
#include "check/run_texts.h"

#include <algorithm>
#include <set>
#include <vector>

#include "net/partial_download.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/text.h"
#include "update/list_file.h"
#include "update/md5.h"

namespace verify {

std::string IncomingPathFor(const std::string& client_dir, const std::string& target) {
  // Lower-cased first, so that spellings of one path that differ only in case share one incoming
  // file.
  return client_dir + kIncomingFolder + "\\" + update::Md5Hex(platform::LowerCase(target)) +
         ".part";
}

std::string IncomingBodyFor(const std::string& client_dir, const std::string& s1,
                            const std::string& expected) {
  // The listed MD5 is part of the name: when the list gives the file a new MD5, the old body no
  // longer matches and is not resumed for it.
  return client_dir + kIncomingFolder + "\\" + update::Md5Hex(s1 + "=" + expected) + ".body";
}

void ClearIncomingFolder(const std::string& client_dir, const std::vector<std::string>* list) {
  const std::string folder = client_dir + kIncomingFolder;
  if (!platform::DirectoryExists(folder)) return;
  std::vector<platform::DirEntry> entries;
  try {
    entries = platform::ListDirectory(folder);
  } catch (const std::exception&) {
    // Without a listing nothing can be matched to the list, so resumable bodies go too.
    platform::DeleteTree(folder);
    return;
  }
  // Bodies that can be resumed: named for a listed file, with their validator beside them.
  std::vector<std::pair<int64_t, std::string>> resumable;  // modification time, name
  if (list) {
    std::set<std::string> bodies;
    for (const auto& e : entries) {
      if (e.is_regular && e.name.ends_with(".body")) bodies.insert(e.name);
    }
    if (!bodies.empty()) {
      for (const std::string& line : *list) {
        std::string name, expected;
        update::SplitListLine(line, name, expected);
        const std::string body = platform::FileNameOf(IncomingBodyFor(
            client_dir, platform::LowerCase(update::UnescapeListName(name)), expected));
        if (bodies.count(body) == 0) continue;
        const std::string path = folder + "\\" + body;
        if (net::ReadPartialValidator(path).empty()) continue;
        resumable.emplace_back(platform::FileModifiedTime(path), body);
        // A file listed twice would otherwise take two of the kKeptBodies places.
        bodies.erase(body);
      }
    }
  }
  // Newest first, so the cut below drops the oldest: of 10 resumable bodies, 8 stay, each with its
  // validator file.
  std::sort(resumable.begin(), resumable.end(), std::greater<>());
  if (resumable.size() > kKeptBodies) resumable.resize(kKeptBodies);
  std::set<std::string> keep;
  for (const auto& [time, body] : resumable) {
    keep.insert(body);
    keep.insert(platform::FileNameOf(net::PartialMetaPath(body)));
  }
  // Also the case when `list` is null; the folder itself then goes.
  if (keep.empty()) {
    platform::DeleteTree(folder);
    return;
  }
  for (const auto& e : entries) {
    if (keep.count(e.name) != 0) continue;
    const std::string path = folder + "\\" + e.name;
    // A link to a folder is not deleted as a tree, which could reach into the folder it points to.
    if (e.is_dir && !e.is_symlink) {
      platform::DeleteTree(path);
    } else {
      platform::DeleteFile(path);
    }
  }
}

void ClearReadOnly(const std::string& path) {
  if (platform::FileExists(path) && platform::IsReadOnly(path)) platform::SetNormalAttributes(path);
}

void CopyLocalFile(const std::string& source, const std::string& target) {
  // Opened before the target is created, so a source that cannot be opened leaves the target as it
  // was.
  auto in = platform::FileStream::Open(source, platform::OpenMode::kReadShared);
  platform::CreateDirectories(platform::DirectoryOf(target));
  auto out = platform::FileStream::Open(target, platform::OpenMode::kCreate);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    int64_t n = in->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    out->WriteAll(buffer.data(), n);
  }
  out->Flush();
}

void CopyLocalFileChecked(const std::string& client_dir, const std::string& source,
                          const std::string& target, const std::string& expected) {
  const std::string temp = IncomingPathFor(client_dir, target);
  try {
    CopyLocalFile(source, temp);
    // Both streams are closed by now, so this hashes the file as written. The comparison is exact,
    // letter case included.
    if (update::FileMD5(temp) != expected) {
      throw platform::Error(std::string(kSumMismatchText) + ": " + platform::FileNameOf(source));
    }
  } catch (...) {
    platform::DeleteFile(temp);
    throw;
  }
  std::string error;
  platform::CreateDirectories(platform::DirectoryOf(target));
  // Up to here the target still has its old content.
  if (!platform::RenameReplace(temp, target, &error)) {
    platform::DeleteFile(temp);
    throw platform::Error("Cannot replace " + platform::DisplayPath(target) + ": " + error);
  }
}

}  // namespace verify
