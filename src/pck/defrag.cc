// Compaction of an archive: every entry's data copied without gaps into a new archive, which then
// replaces the original.

#include <algorithm>
#include <optional>
#include <string>

#include "pck/archive_ops.h"
#include "pck/archive_replace.h"
#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/pck_texts.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "pck/write_behind.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"

namespace pck {

namespace {

std::string WithoutExtension(std::string_view path) {
  return std::string(path.substr(0, path.size() >= 4 ? path.size() - 4 : 0));
}

// The copy is sent on to the disk every so many bytes while it is written: the flush that must
// precede the replace then waits for the last piece only, not for the whole copy.
constexpr int64_t kWriteBackStep = int64_t{8} << 20;

void ShowDefragProgress(int64_t done, int64_t total, EngineReporter& reporter) {
  reporter.Progress(done, total);
  const int64_t percent = total > 0 ? done * 100 / total : 100;
  reporter.Status(ProcessingPercentText(percent));
}

}  // namespace

bool DefragPCK(std::string_view path, const std::optional<ProtectKeyRec>& key,
               EngineReporter& reporter) {
  if (!platform::FileExists(path)) return false;
  const std::string target_path = CopyPathFor(path);
  const std::string target_pkx = WithoutExtension(target_path) + ".pkx";
  try {
    // A replace that a kill cut off is finished first: until then the copy's files may be the
    // only copy of the archive's data.
    FinishArchiveReplace(path);
  } catch (const std::exception& e) {
    Engine().LastPckError = e.what();
    return false;
  }

  // The archive is held from before its table is read until the replace marker is down: no
  // other writer changes it meanwhile, and none takes the copy being built for a leftover.
  std::optional<TPckStream> source;
  try {
    source.emplace(path, platform::OpenMode::kReadWriteExclusive);
  } catch (const std::exception& e) {
    Engine().LastPckError = e.what();
    return false;
  }
  TableRead read;
  try {
    read = ReadFileTableWith(*source, key, TableKeys{Engine().KEY_1, Engine().KEY_2},
                             kTableOffsetKey23);
  } catch (const std::exception&) {
    return false;
  }
  if (!read.ok) {
    if (!read.error.empty()) Engine().LastPckError = read.error;
    return false;
  }
  atableentry& t = read.entries;
  if (t.empty() || read.table_offset == 0) return false;
  // Without a marker and with the original reading, leftovers are an unfinished copy. They go,
  // or they would be taken for a part of the new copy.
  if (!platform::DeleteFile(target_path) || !platform::DeleteFile(target_pkx) ||
      !platform::DeleteFile(ReplaceMarkerTempPath(path))) {
    Engine().LastPckError =
        "Cannot delete the leftovers of an earlier compaction of " + std::string(path);
    return false;
  }

  try {
    TPckStream target(target_path, platform::OpenMode::kCreate);
    target.OverrideVersion(source->Version());
    source->Seek(0);  // the table read left it at the table
    if (source->CopyToPck(target, kSafeHeaderSize) != kSafeHeaderSize) {
      throw platform::Error("Stream read error");
    }
    const int64_t last = static_cast<int64_t>(t.size()) - 1;
    reporter.Progress(0, last);
    uint64_t last_tick = platform::TickCount();
    {
      // Sends the copy on to the disk and lets go of the original's copied pages on the other
      // processor while this one copies: the flush before the replace then waits for the last
      // pieces only, and the replace has few of the original's pages left to give up.
      WriteBehind behind(*source, target);
      behind.Copied(0, kSafeHeaderSize);
      int64_t pushed = target.Position();
      for (int64_t i = 0; i <= last; ++i) {
        const uint64_t now = platform::TickCount();
        if (now - last_tick >= 500 || i == last) {
          last_tick = now;
          ShowDefragProgress(i, last, reporter);
        }
        fileTableEntry& e = t[static_cast<size_t>(i)];
        const uint64_t from = e.fileDataOffset;
        e.fileDataOffset = static_cast<uint64_t>(target.Position());
        if (e.fileDataCompressedSize > 0) source->Seek(static_cast<int64_t>(from));
        // In pieces, so that a large entry is on its way to the disk while the rest is copied.
        for (int64_t left = e.fileDataCompressedSize; left > 0;) {
          const int64_t piece = std::min(left, kWriteBackStep);
          const int64_t at = source->Position();
          if (source->CopyToPck(target, piece) != piece) {
            throw platform::Error("The data of " + e.PathUtf8() + " end past the archive");
          }
          behind.Copied(at, at + piece);
          left -= piece;
          if (target.Position() - pushed >= kWriteBackStep) {
            behind.Push();
            pushed = target.Position();
          }
        }
      }
    }
    const TableWrite written =
        WriteFileTableWith(target, t, static_cast<uint64_t>(target.Position()), read.key1,
                           read.key2, key, read.trailer);
    if (!written.ok) throw platform::Error(written.error);
    target.Flush();
  } catch (const std::exception& e) {
    // The copy is unfinished and the original whole: the copy goes.
    Engine().LastPckError = e.what();
    platform::DeleteFile(target_path);
    platform::DeleteFile(target_pkx);
    return false;
  }
  try {
    // The copy is complete and on disk: only now is the replace decided. Without the marker
    // nothing is renamed: the original is whole and the copy goes.
    WriteReplaceMarker(path);
  } catch (const std::exception& e) {
    Engine().LastPckError = e.what();
    if (!platform::FileExists(ReplaceMarkerPath(path))) {
      platform::DeleteFile(target_path);
      platform::DeleteFile(target_pkx);
    }
    return false;
  }
  source.reset();  // the renames need the archive closed (Windows)
  try {
    // From here on a failure leaves the marker, and the next open of the archive finishes the
    // replace.
    FinishArchiveReplace(path);
  } catch (const std::exception& e) {
    Engine().LastPckError = e.what();
    return false;
  }
  return true;
}

}  // namespace pck
