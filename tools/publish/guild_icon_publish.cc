// launcher-publish icons: the guild icon files of the tree, checked as the launcher reads them.
#include <filesystem>
#include <iostream>

#include "guild_icon_files.h"
#include "guild_icon_publish.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/fs_path.h"
#include "release.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// Larger than anything the launcher downloads (it bounds both files lower).
constexpr uintmax_t kMaxIconFile = uintmax_t(64) << 20;

// `what` names the input in the messages. The size is checked before loading, so a wrong path to a
// huge file does not fill memory.
std::string ReadInput(const std::string& path, const char* what) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) throw platform::Error("Cannot read the " + std::string(what) + " \"" + path + "\"");
  if (size > kMaxIconFile) {
    throw platform::Error("The " + std::string(what) + " \"" + path + "\" is too large");
  }
  return platform::ReadWholeFile(path);
}

}  // namespace

IconRelease PublishGuildIcons(const std::string& server_dir, const std::string& picture_file,
                              const std::string& index_file, std::optional<int> version) {
  const fs::path server = platform::FsPath(server_dir);
  if (!fs::is_directory(server)) throw platform::Error("\"" + server_dir + "\" is not a folder");
  // Taken before the published version is read, so the number derived from it still holds when it
  // is written.
  auto lock = LockTree(server);
  const std::string picture = ReadInput(picture_file, "picture");
  const std::string index = ReadInput(index_file, "index");
  const fs::path folder = server / kIconFolder;
  IconRelease out;
  // `previous` stays -1 without a version file, and becomes -1 when the file's text is no valid
  // version; both count as nothing published.
  if (fs::exists(folder / kIconVersionFile)) {
    out.previous = IconVersion(platform::ReadWholeFile((folder / kIconVersionFile).string()));
  }
  if (!version) {
    // At 99999 there is no next number to choose, so the caller has to name one.
    if (out.previous >= kMaxIconVersion) {
      throw platform::Error("The published icon version is " + std::to_string(out.previous) +
                            ", the highest the launcher reads; give --version N");
    }
    // With nothing published the result is 1; after 41 it is 42.
    version = out.previous < 1 ? 1 : out.previous + 1;
  } else if (*version == out.previous) {
    // Launchers fetch the files only when the version differs from the one they hold.
    throw platform::Error("Icon version " + std::to_string(*version) +
                          " is already published; players who have it would not fetch the new "
                          "files: give another --version");
  }
  // A given version below the published one gets this far, as only an equal one is refused above.
  // Its range is checked by IconProblems, which rejects 0 or 100000.
  out.version = *version;
  const std::vector<std::string> problems =
      IconProblems(picture, index, std::to_string(out.version));
  // Every check is done before the folder is created, so a refusal leaves the tree as it was.
  if (!problems.empty()) {
    std::string text = "The launcher would refuse these guild icons:";
    for (const std::string& p : problems) text += "\n  " + p;
    throw platform::Error(text);
  }
  std::error_code ec;
  // The error code is not examined: what counts is whether the folder exists afterwards, which
  // also covers one that was there before.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    throw platform::Error("Cannot create folder \"" + folder.string() + "\"");
  }
  // The version last: a launcher that sees it finds the files it announces.
  platform::WriteFileAtomically((folder / kIconPictureFile).string(), picture);
  platform::WriteFileAtomically((folder / kIconIndexFile).string(), index);
  platform::WriteFileAtomically((folder / kIconVersionFile).string(), std::to_string(out.version));
  out.picture_bytes = picture.size();
  out.index_bytes = index.size();
  return out;
}

}  // namespace publish
