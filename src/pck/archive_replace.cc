#include "pck/archive_replace.h"

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"

namespace pck {

namespace {

// The marker's whole text: whether the copy has a .pkx decides what happens to the archive's.
constexpr std::string_view kMarkerWithPkx = "replace by copy\npkx 1\n";
constexpr std::string_view kMarkerWithoutPkx = "replace by copy\npkx 0\n";

std::string PkxOf(std::string_view pck_path) {
  return std::string(pck_path.substr(0, pck_path.size() >= 4 ? pck_path.size() - 4 : 0)) + ".pkx";
}

// Renames `from` over `to` unless `from` is gone (renamed already, by an earlier run or by
// another process finishing the same replace).
void MoveOver(const std::string& from, const std::string& to) {
  if (!platform::FileExists(from)) return;
  std::string error;
  if (platform::RenameReplace(from, to, &error)) return;
  if (!platform::FileExists(from)) return;
  throw platform::Error("Cannot rename " + platform::DisplayPath(from) + " to " +
                        platform::DisplayPath(to) + ": " + error);
}

void Delete(const std::string& path) {
  if (!platform::DeleteFile(path))
    throw platform::Error("Cannot delete " + platform::DisplayPath(path));
}

}  // namespace

std::string CopyPathFor(std::string_view path) { return std::string(path) + "-defrag.pck"; }

std::string ReplaceMarkerPath(std::string_view path) { return std::string(path) + "-defrag.swap"; }

std::string ReplaceMarkerTempPath(std::string_view path) {
  return ReplaceMarkerPath(path) + ".tmp";
}

void ReplaceArchive(std::string_view path) {
  WriteReplaceMarker(path);
  FinishArchiveReplace(path);
}

void WriteReplaceMarker(std::string_view path) {
  const std::string_view text =
      platform::FileExists(PkxOf(CopyPathFor(path))) ? kMarkerWithPkx : kMarkerWithoutPkx;
  // Whole and on disk before its name appears: a marker that exists is always complete.
  const std::string temp = ReplaceMarkerTempPath(path);
  try {
    {
      auto file = platform::FileStream::Open(temp, platform::OpenMode::kCreate);
      file->WriteAll(text.data(), static_cast<int64_t>(text.size()));
      file->Flush();
    }
    std::string error;
    if (!platform::RenameReplace(temp, ReplaceMarkerPath(path), &error)) {
      throw platform::Error("Cannot create " + platform::DisplayPath(ReplaceMarkerPath(path)) +
                            ": " + error);
    }
  } catch (...) {
    platform::DeleteFile(temp);
    throw;
  }
}

bool FinishArchiveReplace(std::string_view path) {
  const std::string marker = ReplaceMarkerPath(path);
  if (!platform::FileExists(marker)) return false;
  const std::string text = platform::ReadWholeFile(marker);
  if (text != kMarkerWithPkx && text != kMarkerWithoutPkx) {
    throw platform::Error("Unknown replace marker " + marker);
  }
  const std::string copy = CopyPathFor(path);
  const std::string pkx = PkxOf(path);
  // Each step sees whether it was done already, so a repeat after a kill goes on from there.
  if (text == kMarkerWithPkx) MoveOver(PkxOf(copy), pkx);
  MoveOver(copy, std::string(path));
  if (text == kMarkerWithoutPkx) Delete(pkx);
  Delete(marker);
  return true;
}

void ClearLeftovers(std::string_view path, bool archive_reads) {
  const std::string base(path.substr(0, path.size() >= 4 ? path.size() - 4 : 0));
  platform::DeleteFile(base + ".fileTable.tmp");
  if (platform::FileExists(ReplaceMarkerPath(path))) return;  // the copy is being moved in
  platform::DeleteFile(ReplaceMarkerTempPath(path));
  if (!archive_reads) return;
  const std::string copy = CopyPathFor(path);
  platform::DeleteFile(copy);
  platform::DeleteFile(PkxOf(copy));
}

}  // namespace pck
