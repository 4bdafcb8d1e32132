/*
 * Copies files that are already on this machine, straight to the target or checked. The checked
 * copy first writes to the incoming folder under the launcher directory. It replaces the target
 * only after the MD5 matched, so a failed copy leaves the old target as it was.
 */
#include "verify/local_files.h"

#include <vector>

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "update/md5.h"

namespace verify {

// The MD5 of the lower-cased path gives a flat name, so no subfolders are needed, and spellings
// that differ only in case share one temporary file.
std::string IncomingPathFor(const std::string& target) {
  return shell::App().LauncherDir + kIncomingFolder + "\\" +
         update::Md5Hex(platform::LowerCase(target)) + ".part";
}

void ClearIncomingFolder() {
  const std::string folder = shell::App().LauncherDir + kIncomingFolder;
  if (platform::DirectoryExists(folder)) platform::DeleteTree(folder);
}

void ClearReadOnly(const std::string& path) {
  if (platform::FileExists(path) && platform::IsReadOnly(path)) platform::SetNormalAttributes(path);
}

void CopyLocalFile(const std::string& source, const std::string& target) {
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

void CopyLocalFileChecked(const std::string& source, const std::string& target,
                          const std::string& expected) {
  const std::string temp = IncomingPathFor(target);
  try {
    CopyLocalFile(source, temp);
    // The temporary file is hashed, not the source, so damage done while copying is caught too.
    if (update::FileMD5(temp) != expected) {
      throw platform::Error("Контрольная сумма файла не совпадает: " +
                            platform::FileNameOf(source));
    }
  } catch (...) {
    platform::DeleteFile(temp);
    throw;
  }
  std::string error;
  platform::CreateDirectories(platform::DirectoryOf(target));
  if (!platform::RenameReplace(temp, target, &error)) {
    platform::DeleteFile(temp);
    throw platform::Error("Cannot replace " + target + ": " + error);
  }
}

}  // namespace verify
