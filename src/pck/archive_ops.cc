#include "pck/archive_ops.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pck/archive_replace.h"
#include "pck/coding.h"
#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/pck_texts.h"
#include "pck/random.h"
#include "pck/stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"

namespace pck {

namespace {

std::string ClientArchivePath(std::string_view name, const EngineOptions& options) {
  return options.launcher_dir + "element\\" + std::string(name) + ".pck";
}

// Guards a table rewrite with the side file: saved (and flushed) before the archive is cut,
// deleted once the new table is written, used to put the old table back when the write fails.
// Works through the caller's stream, which holds the archive exclusively from before the table
// was read until after the guard ends, so no other process can read a half-written table or
// replace the side file meanwhile.
class TableGuard {
 public:
  TableGuard(TPckStream& archive, uint32_t recorded, uint64_t table_offset)
      : archive_(archive), side_(SideFilePath(archive.PckFileName())) {
    SaveFileTable(side_, archive_, recorded, table_offset);
  }
  ~TableGuard() {
    if (!done_) Rollback();
  }
  void Commit() {
    done_ = true;
    platform::DeleteFile(side_);
  }
  // Puts the old table back; keeps the side file when that fails, so a later run can repair.
  void Rollback() {
    done_ = true;
    try {
      if (RestoreFileTable(archive_, side_)) platform::DeleteFile(side_);
    } catch (const std::exception&) {
    }
  }

 private:
  TPckStream& archive_;
  std::string side_;
  bool done_ = false;
};

struct SideHeader {
  uint64_t table_offset = 0;  // where the saved bytes belong in the archive
  uint32_t recorded = 0;      // the 2.1/2.2 recorded size at the time
};

// The side file's header, read from its start; nothing when it is malformed or points past the
// end of `archive` (which was cut at the table offset at most: such a side file belongs to
// another archive).
std::optional<SideHeader> ReadSideHeader(Stream& side, const TPckStream& archive) {
  if (side.Size() < kSideFileHeaderSize) return std::nullopt;
  uint8_t header[kSideFileHeaderSize];
  side.Seek(0);
  side.ReadBuffer(header, kSideFileHeaderSize);
  SideHeader h;
  h.table_offset = DecodeFixed64(header + 8) ^ kSideFileMask1;
  h.recorded = DecodeFixed32(header + 16) ^ kSideFileMask2;
  if (h.table_offset < kSafeHeaderSize || h.table_offset > static_cast<uint64_t>(archive.Size())) {
    return std::nullopt;
  }
  return h;
}

// Re-keying: read with `from`, call `between` (the launcher switches its key pair there), write
// with `to`.
bool Rekey(std::string_view path, const std::optional<ProtectKeyRec>& from,
           const std::optional<ProtectKeyRec>& to, std::string_view password,
           const std::function<void()>& between) {
  atableentry t;
  NameDictionary d;
  uint32_t k1 = 0, k2 = 0;
  TrailerBytes trailer;
  if (!platform::FileExists(path)) return false;
  // The lock comes first: the table read and the side file belong to this writer alone.
  TPckStream f(path, platform::OpenMode::kReadWriteExclusive);
  if (!ReadFileTable(f, t, d, k1, k2, trailer, from)) return false;
  ClearLeftovers(path, true);  // held, and its table reads
  if (between) between();
  uint64_t table_offset = Engine().LastTableOffset;
  TableGuard guard{f, Engine().HeaderArchiveSize, table_offset};
  uint32_t nk1 = 0, nk2 = 0;
  GetPckKeys(to, nk1, nk2);
  if (!from) trailer = to ? BuildPckTail(*to, password) : TrailerBytes();
  f.Seek(static_cast<int64_t>(table_offset));
  const bool ok = WriteFileTable(f, t, table_offset, nk1, nk2, to, trailer);
  if (ok) {
    f.Flush();
    guard.Commit();
  }
  return ok;
}

// Compresses `size` bytes of `src` at level 9 into `dst` at its position. Returns the compressed
// length, or nothing as soon as it would not be shorter than the file (the caller then stores the
// file raw from the same position).
std::optional<uint64_t> DeflateInto(Stream& src, Stream& dst, uint64_t size) {
  z_stream zs{};
  if (deflateInit(&zs, 9) != Z_OK) throw platform::Error("Compress error");
  struct End {
    z_stream* zs;
    ~End() { deflateEnd(zs); }
  } end{&zs};
  std::vector<uint8_t> in(64 * 1024), out(64 * 1024);
  uint64_t read = 0, written = 0;
  int flush = Z_NO_FLUSH;
  do {
    if (zs.avail_in == 0 && flush != Z_FINISH) {
      int64_t n =
          src.Read(in.data(), static_cast<int64_t>(std::min<uint64_t>(in.size(), size - read)));
      if (n < 0) n = 0;
      read += static_cast<uint64_t>(n);
      if (n == 0 && read < size) throw platform::Error("Stream read error");
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
      if (read == size) flush = Z_FINISH;
    }
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int ret = deflate(&zs, flush);
    if (ret == Z_STREAM_ERROR) throw platform::Error("Compress error");
    size_t produced = out.size() - zs.avail_out;
    written += produced;
    if (written >= size) return std::nullopt;
    dst.WriteBuffer(out.data(), static_cast<int64_t>(produced));
    if (ret == Z_STREAM_END) break;
  } while (true);
  return written;
}

}  // namespace

std::string SideFilePath(std::string_view archive_path) {
  std::string base(archive_path.substr(0, archive_path.size() >= 4 ? archive_path.size() - 4 : 0));
  return base + ".fileTable";
}

// ---- Empty archive ----

bool CreateEmptyPckAt(std::string_view path, const std::optional<ProtectKeyRec>& key,
                      std::string_view password) {
  TrailerBytes trailer = key ? BuildPckTail(*key, password) : TrailerBytes();
  std::string dir = platform::DirectoryOf(path);
  if (!dir.empty()) platform::CreateDirectories(dir);
  TPckStream f(path, platform::OpenMode::kCreate);
  uint8_t header[kSafeHeaderSize];
  SAFEFILEHEADER{SAFE_TAG_1, static_cast<uint32_t>(kEmptyArchiveSize), SAFE_TAG_2}.EncodeTo(header);
  f.WriteBuffer(header, sizeof header);
  Engine().LastTableOffset = static_cast<uint64_t>(f.Position());
  WritePckTailKeyed(f, 0, key, trailer, Engine().LastTableOffset);
  f.Flush();
  return true;
}

bool CreateEmptyPck(std::string_view name, const EngineOptions& options) {
  if (options.reporter) {
    options.reporter->Trace(CreatingEmptyArchiveText(name));
  }
  return CreateEmptyPckAt(ClientArchivePath(name, options), Engine().ProtectRec,
                          Engine().ProtectPassword);
}

// ---- Re-keying ----

bool RekeyArchive(std::string_view path, uint32_t old_key1, uint32_t old_key2, uint32_t new_key1,
                  uint32_t new_key2, const EngineOptions& options) {
  Engine().KEY_1 = old_key1;
  Engine().KEY_2 = old_key2;
  std::optional<ProtectKeyRec> from;
  if (options.protect_level > 0) from = Engine().OldProtectRec;
  return Rekey(path, from, Engine().ProtectRec, Engine().ProtectPassword, [&] {
    Engine().KEY_1 = new_key1;
    Engine().KEY_2 = new_key2;
  });
}

bool RekeyArchiveWith(std::string_view path, const std::optional<ProtectKeyRec>& from,
                      const std::optional<ProtectKeyRec>& to, std::string_view password) {
  return Rekey(path, from, to, password, nullptr);
}

// ---- Side file ----

bool SaveFileTable(std::string_view side_path, std::string_view archive_path,
                   uint32_t header_archive_size, uint64_t table_offset) {
  TPckStream archive(archive_path, platform::OpenMode::kReadShared);
  return SaveFileTable(side_path, archive, header_archive_size, table_offset);
}

bool SaveFileTable(std::string_view side_path, TPckStream& archive, uint32_t header_archive_size,
                   uint64_t table_offset) {
  SeedRandom();
  std::string dir = platform::DirectoryOf(side_path);
  if (!dir.empty()) platform::CreateDirectories(dir);
  // Written under a temporary name and renamed when complete and on disk: a side file that
  // exists is always whole, so a repair never copies half a table back.
  const std::string temp = std::string(side_path) + ".tmp";
  try {
    {
      FileStreamAdapter side(temp, platform::OpenMode::kCreate);
      std::string header;
      PutFixed64(&header, RandomBelow(kRandomKeyLimit));
      PutFixed64(&header, table_offset ^ kSideFileMask1);
      PutFixed32(&header, header_archive_size ^ kSideFileMask2);
      side.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
      const int64_t size = archive.Size();
      if (size > static_cast<int64_t>(table_offset)) {
        archive.Seek(static_cast<int64_t>(table_offset));
        archive.CopyTo(side, size - static_cast<int64_t>(table_offset));
      }
      // The side file repairs the archive after a crash: it must be on disk before the archive
      // is cut.
      side.Flush();
    }
    std::string error;
    if (!platform::RenameReplace(temp, side_path, &error)) {
      throw platform::Error("Cannot create " + platform::DisplayPath(side_path) + ": " + error);
    }
  } catch (...) {
    platform::DeleteFile(temp);
    throw;
  }
  platform::SetHidden(side_path);
  return true;
}

bool RestoreFileTable(std::string_view archive_path, std::string_view side_path) {
  if (!platform::FileExists(archive_path) || !platform::FileExists(side_path)) return false;
  TPckStream archive(archive_path, platform::OpenMode::kReadWriteExclusive);
  return RestoreFileTable(archive, side_path);
}

bool RestoreFileTable(TPckStream& archive, std::string_view side_path) {
  if (!platform::FileExists(side_path)) return false;
  FileStreamAdapter side(side_path, platform::OpenMode::kReadShared);
  const int64_t side_size = side.Size();
  const std::optional<SideHeader> saved = ReadSideHeader(side, archive);
  if (!saved) return false;
  const uint64_t table_offset = saved->table_offset;
  const uint32_t recorded = saved->recorded;
  archive.Seek(static_cast<int64_t>(table_offset));
  archive.SetSize(static_cast<int64_t>(table_offset));
  archive.Seek(static_cast<int64_t>(table_offset));
  if (archive.CopyFromStream(side, side_size - kSideFileHeaderSize) !=
      side_size - kSideFileHeaderSize) {
    throw platform::Error("Stream read error");
  }
  // The recorded size: a 2.3 archive (its version word is back at the end now) records its full
  // 64-bit size; a 2.1/2.2 archive the 32-bit size its reader used.
  const int64_t size = archive.Size();
  uint8_t version_word[4];
  archive.Seek(size - 4);
  archive.ReadBuffer(version_word, 4);
  if (DecodeFixed32(version_word) >= VERSION_2_3) {
    uint8_t word[8];
    EncodeFixed64(word, static_cast<uint64_t>(size));
    archive.Seek(4);
    archive.WriteBuffer(word, 8);
  } else if (recorded != 0) {
    uint8_t word[4];
    EncodeFixed32(word, recorded);
    archive.Seek(4);
    archive.WriteBuffer(word, 4);
  }
  archive.Flush();
  return true;
}

bool SideFileMatchesArchive(TPckStream& archive, std::string_view side_path) {
  FileStreamAdapter side(side_path, platform::OpenMode::kReadShared);
  const std::optional<SideHeader> saved = ReadSideHeader(side, archive);
  if (!saved) return false;
  int64_t left = side.Size() - kSideFileHeaderSize;
  if (archive.Size() - static_cast<int64_t>(saved->table_offset) != left) return false;
  archive.Seek(static_cast<int64_t>(saved->table_offset));
  std::vector<uint8_t> a(64 * 1024), b(64 * 1024);
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(a.size()));
    archive.ReadBuffer(a.data(), n);
    side.ReadBuffer(b.data(), n);
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) != 0) return false;
    left -= n;
  }
  return true;
}

// ---- Adding files ----

void ShowPckProgress(const PckProgr& p, EngineReporter& reporter) {
  switch (p.status) {
    case TPCKStatus::stWriteFiles:
      reporter.Progress(p.files_progr, p.files);
      reporter.Status(platform::FileNameOf(p.curfile));
      break;
    case TPCKStatus::stWriteEntries:
      reporter.Progress(p.entries_progr, p.entries);
      reporter.Status(EntriesWrittenText(p.entries_progr, p.entries));
      break;
    default:
      break;
  }
}

int AddFiles(std::string_view archive_path, std::string_view folder,
             const std::vector<std::string>& files, const std::vector<std::string>& names,
             EngineReporter& reporter) {
  return AddFilesWith(archive_path, folder, files, names, Engine().ProtectRec, nullptr, reporter);
}

int AddFilesWith(std::string_view archive_path, std::string_view folder,
                 const std::vector<std::string>& files, const std::vector<std::string>& names,
                 const std::optional<ProtectKeyRec>& key, int* failed_files,
                 EngineReporter& reporter) {
  if (failed_files) *failed_files = 0;
  PckProgr progress;
  ShowPckProgress(progress, reporter);
  atableentry t;
  NameDictionary d;
  uint32_t k1 = 0, k2 = 0;
  TrailerBytes trailer;
  if (!platform::FileExists(archive_path)) return 3;
  try {
    // The lock comes first: the table read and the side file belong to this writer alone. Read
    // and write: the version is read, so a 2.3 archive keeps its own forms.
    TPckStream f(archive_path, platform::OpenMode::kReadWriteExclusive);
    try {
      if (!ReadFileTable(f, t, d, k1, k2, trailer, key)) return 3;
    } catch (const std::exception&) {
      return 3;
    }
    ClearLeftovers(archive_path, true);  // held, and its table reads
    TableGuard guard{f, Engine().HeaderArchiveSize, Engine().LastTableOffset};
    f.Seek(static_cast<int64_t>(Engine().LastTableOffset));
    const std::string dir = platform::WithTrailingSeparator(std::string(folder));
    progress.status = TPCKStatus::stWriteFiles;
    progress.files = static_cast<uint32_t>(files.size());
    ShowPckProgress(progress, reporter);
    for (size_t k = 0; k < files.size(); ++k) {
      progress.curfile = files[k];
      progress.files_progr = static_cast<uint32_t>(k + 1);
      ShowPckProgress(progress, reporter);
      std::string name = k < names.size() && !names[k].empty() ? names[k] : files[k];
      for (char& c : name) {
        if (c == '/') c = '\\';
      }
      const fcharname path_field = StrToPckName(name);
      fileTableEntry e;
      e.filePath = path_field;
      e.fileName = EntryKey(e.PathBytes());
      const int64_t start = f.Position();
      try {
        FileStreamAdapter src(dir + files[k], platform::OpenMode::kReadShared);
        const int64_t size = src.Size();
        if (size > static_cast<int64_t>(UINT32_MAX)) {
          throw platform::Error("File of 4 GiB or more: " + files[k]);
        }
        e.fileDataOffset = static_cast<uint64_t>(start);
        e.fileDataDecompressedSize = static_cast<uint32_t>(size);
        std::optional<uint64_t> packed = DeflateInto(src, f, static_cast<uint64_t>(size));
        if (packed) {
          e.fileDataCompressedSize = static_cast<uint32_t>(*packed);
        } else {
          f.Seek(start);
          src.Seek(0);
          f.CopyFrom(src, size);
          e.fileDataCompressedSize = e.fileDataDecompressedSize;
        }
      } catch (const std::exception& ex) {
        // Nothing points at what was written for this file: the next file overwrites it, and
        // the table write cuts whatever is left.
        f.Seek(start);
        if (failed_files) ++*failed_files;
        reporter.ErrorLine(std::string("AddFiles: ") + ex.what());
        continue;
      }
      auto [it, inserted] = d.try_emplace(e.fileName, static_cast<int32_t>(t.size()));
      if (inserted) {
        t.push_back(std::move(e));
      } else {
        fileTableEntry& old = t[static_cast<size_t>(it->second)];
        e.filePath = old.filePath;  // the stored name keeps its case
        old = std::move(e);
      }
    }
    uint64_t table_offset = static_cast<uint64_t>(f.Position());
    if (!WriteFileTable(f, t, table_offset, k1, k2, key, trailer)) {
      throw platform::Error(Engine().LastPckError);
    }
    f.Flush();
    guard.Commit();
  } catch (const std::exception& ex) {
    reporter.ErrorLine(std::string("Add.") + ex.what());
    return 1;
  }
  progress.status = TPCKStatus::stDone;
  ShowPckProgress(progress, reporter);
  return 0;
}

// ---- Size ----

int64_t GetPckSize(std::string_view path) {
  TPckStream f(path, platform::OpenMode::kReadShared);
  return f.Size();
}

int ArchiveProtectLevel(std::string_view path) {
  try {
    if (!platform::FileExists(path)) return 0;
    TPckStream f(path, platform::OpenMode::kReadShared);
    const int64_t size = f.Size();
    if (size < kEmptyArchiveSize + kProtectTrailerSize) return 0;
    uint8_t trailer[kProtectTrailerSize];
    f.Seek(size - kProtectTrailerSize);
    f.ReadBuffer(trailer, kProtectTrailerSize);
    return TrailerProtectLevel(trailer, sizeof trailer);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace pck
