// Compaction of an archive: every entry's data copied without gaps into a new archive, which then
// replaces the original.

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/messages.h"

namespace pck {

namespace {

std::string WithoutExtension(std::string_view path) {
  return std::string(path.substr(0, path.size() >= 4 ? path.size() - 4 : 0));
}

void ShowDefragProgress(int64_t done, int64_t total) {
  shell::SetProgress(done, total);
  const int64_t percent = total > 0 ? done * 100 / total : 100;
  shell::SetStatusText(shell::Format("Обработка %d%%", static_cast<int>(percent)));
}

}  // namespace

bool DefragPCK(std::string_view path, const std::optional<ProtectKeyRec>& key) {
  if (!platform::FileExists(path)) return false;
  const std::string target_path = std::string(path) + "-defrag.pck";
  const std::string target_pkx = std::string(path) + "-defrag.pkx";
  const std::string pkx_path = WithoutExtension(path) + ".pkx";
  // Leftovers of an interrupted compaction would be taken for a part of the new copy.
  platform::DeleteFile(target_path);
  platform::DeleteFile(target_pkx);

  atableentry t;
  NameDictionary d;
  uint32_t k1 = 0, k2 = 0;
  TrailerBytes trailer;
  try {
    if (!ReadFileTable(path, t, d, k1, k2, trailer, key)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (t.empty() || LastTableOffset == 0) return false;

  try {
    {
      TPckStream source(path, platform::OpenMode::kReadShared);
      TPckStream target(target_path, platform::OpenMode::kCreate);
      target.OverrideVersion(source.Version());
      if (source.CopyToPck(target, kSafeHeaderSize) != kSafeHeaderSize) {
        throw platform::Error("Stream read error");
      }
      const int64_t last = static_cast<int64_t>(t.size()) - 1;
      shell::SetProgress(0, last);
      uint64_t last_tick = platform::TickCount();
      for (int64_t i = 0; i <= last; ++i) {
        const uint64_t now = platform::TickCount();
        if (now - last_tick >= 500 || i == last) {
          last_tick = now;
          ShowDefragProgress(i, last);
        }
        fileTableEntry& e = t[static_cast<size_t>(i)];
        const uint64_t from = e.fileDataOffset;
        e.fileDataOffset = static_cast<uint64_t>(target.Position());
        if (e.fileDataCompressedSize > 0) {
          source.Seek(static_cast<int64_t>(from));
          if (source.CopyToPck(target, e.fileDataCompressedSize) != e.fileDataCompressedSize) {
            throw platform::Error("The data of " + e.PathUtf8() + " end past the archive");
          }
        }
      }
      uint64_t table_offset = static_cast<uint64_t>(target.Position());
      if (!WriteFileTable(target, t, table_offset, k1, k2, key, trailer)) {
        throw platform::Error(LastPckError);
      }
      target.Flush();
    }
    // The copy is complete and on disk: only now does it replace the original.
    std::string error;
    if (!platform::RenameReplace(target_path, path, &error)) {
      throw platform::Error("Cannot replace " + std::string(path) + ": " + error);
    }
    if (platform::FileExists(target_pkx)) {
      platform::RenameReplace(target_pkx, pkx_path);
    } else {
      platform::DeleteFile(pkx_path);
    }
    return true;
  } catch (const std::exception&) {
    platform::DeleteFile(target_path);
    platform::DeleteFile(target_pkx);
    return false;
  }
}

}  // namespace pck
