// Fuzzes the archive reader: the input is written as an archive file, its table is read with or
// without a key record (chosen by the first byte), every entry is extracted and hashed, and the
// level its protection trailer records is read. Also runs the downloaded-body expansion over the
// same bytes. Nothing may crash, hang or allocate without bound.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "pck/stream.h"
#include "pck/table_reader.h"

namespace {

std::string ArchivePath() {
  // Memory-backed when possible: rewriting a file in place on a disk file system may flush it.
  static const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  static const std::string path = dir + "/pck_table_fuzz_" + std::to_string(getpid()) + ".pck";
  return path;
}

void WriteArchive(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(ArchivePath().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Byte 0: which key record to read with (none, or one of a few levels with fixed keys).
  const uint8_t selector = data[0];
  std::optional<pck::ProtectKeyRec> key;
  if (selector & 0x80) {
    pck::ProtectKeyRec r;
    r.Level = selector & 7;
    r.Key1 = pck::KEY_1_DEFAULT;  // so that mutated default archives still decode
    r.Key2 = pck::KEY_2_DEFAULT;
    r.OffsetKey = pck::KEY_1_DEFAULT;
    r.TailSize = static_cast<uint16_t>(280 + (selector & 0x18));
    key = r;
  }
  WriteArchive(data + 1, size - 1);

  pck::atableentry t;
  pck::NameDictionary d;
  uint32_t k1 = 0, k2 = 0;
  pck::TrailerBytes trailer;
  try {
    if (pck::ReadFileTable(ArchivePath(), t, d, k1, k2, trailer, key)) {
      if (d.size() != t.size()) std::abort();
      // A table never starts inside the 12-byte header.
      if (pck::Engine().LastTableOffset < pck::kSafeHeaderSize) std::abort();
      pck::TPckStream f(ArchivePath(), platform::OpenMode::kReadShared);
      size_t n = 0;
      for (const pck::fileTableEntry& e : t) {
        if (++n > 64) break;
        pck::MemoryStream m;
        const bool ok = pck::ExtractEntry(f, e, m);
        pck::Md5Digest digest;
        const bool hashed = pck::EntryMD5(f, e, digest);
        if (ok != hashed) std::abort();
        if (ok && digest != pck::Md5Of(m.data())) std::abort();
        if (m.Size() > static_cast<int64_t>(e.fileDataDecompressedSize)) std::abort();
      }
    }
  } catch (const std::exception&) {
    // Opening a file that exists raises only for system errors; nothing else may escape.
    std::abort();
  }

  // The protection level the archive's trailer records (what a launcher.ini without PL stands
  // for): a level the engine knows, or 0.
  const int level = pck::ArchiveProtectLevel(ArchivePath());
  if (level < 0 || level > pck::kMaxProtectLevel) std::abort();

  // The same bytes as a downloaded zlib body.
  pck::ViewStream body(std::string_view(reinterpret_cast<const char*>(data), size));
  const uint64_t expected = pck::GetUnzippedSize(body);
  if (body.Position() != 0) std::abort();
  pck::SinkStream sink([](const uint8_t*, size_t) {});
  try {
    const uint64_t got = pck::ExpandToStream(body, sink, size, 64u << 20);
    if (got != expected) std::abort();
  } catch (const std::exception&) {
    if (expected != 0) std::abort();
  }
  return 0;
}
