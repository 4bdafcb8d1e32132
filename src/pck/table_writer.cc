#include "pck/table_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pck/coding.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/random.h"
#include "pck/table_reader.h"
#include "pck/zlib_util.h"
#include "platform/error.h"
#include "platform/text.h"

namespace pck {

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// The protection trailer's banner: 77 ASCII bytes of our choosing.
constexpr char kBanner[] =
    "Protected resource archive: table and tail are rewritten by the launcher only";
// sizeof counts the closing NUL. BuildPckTail copies 77 bytes by a literal count, which this ties
// to the text.
static_assert(sizeof(kBanner) - 1 == 77, "banner is 77 bytes");

// Collects small writes and hands them to the stream in large blocks.
class BlockWriter {
 public:
  explicit BlockWriter(Stream& s) : s_(s) {}
  // Does not flush: bytes still buffered here are dropped, so each user calls Flush itself before
  // the writer goes away.
  ~BlockWriter() = default;
  void Append(const void* data, size_t n) {
    buf_.append(static_cast<const char*>(data), n);
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Append(std::string_view s) { Append(s.data(), s.size()); }
  void U32(uint32_t v) { PutFixed32(&buf_, v); }
  void U16(uint16_t v) { PutFixed16(&buf_, v); }
  void U64(uint64_t v) { PutFixed64(&buf_, v); }
  void Zeros(size_t n) { buf_.append(n, '\0'); }
  void Flush() {
    s_.WriteBuffer(buf_.data(), static_cast<int64_t>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  Stream& s_;
  std::string buf_;
};

// Writes one stored entry (length words and record) with the given keys.
void PutStoredEntry(BlockWriter& w, uint32_t version, const fileTableEntry& e, uint32_t k1,
                    uint32_t k2) {
  const uint32_t es = static_cast<uint32_t>(EntrySizeFor(version));
  std::string packed = EncodeEntry(version, e, true);
  uint32_t len = static_cast<uint32_t>(packed.size());
  // Deflate can outgrow its input. A packed size of es or more is clamped to es, and that exact
  // length marks a raw record: with the 272-byte 2.2 record, a 290-byte result is stored as length
  // 272 and the unpacked bytes.
  if (len >= es) len = es;
  w.U32(len ^ k1);
  w.U32(len ^ k2);
  if (len < es) {
    w.Append(packed);
  } else {
    w.Append(EncodeEntry(version, e, false));
  }
}

// Must match what PutStoredEntry writes: two 4-byte length words plus the packed or the raw
// record, whichever is shorter.
size_t StoredEntrySize(uint32_t version, const fileTableEntry& e) {
  return 8 + std::min<size_t>(EncodeEntry(version, e, true).size(),
                              static_cast<size_t>(EntrySizeFor(version)));
}

// Fails before anything is cut when a 2.1/2.2 table (or a 2.3 tail's 32-bit table offset) could
// not express the positions this write needs.
void CheckLimits(uint32_t version, const atableentry& t, uint64_t table_offset,
                 const std::optional<ProtectKeyRec>& key) {
  if (table_offset >= kFourGiB) {
    throw platform::Error("The archive's table would start at " + std::to_string(table_offset) +
                          ", past the 4 GiB that the format can record");
  }
  if (version >= VERSION_2_3) return;
  for (const fileTableEntry& e : t) {
    if (e.fileDataOffset >= kFourGiB) {
      throw platform::Error("The data of " + e.PathUtf8() + " lie past 4 GiB, which a version " +
                            "2.2 table cannot record");
    }
  }
  const uint64_t es = static_cast<uint64_t>(EntrySizeFor(version));
  const uint64_t tail = std::max<uint64_t>(kTailSize22, key && key->Level >= 4 ? key->TailSize : 0);
  // Cheap bound first; measure exactly only when the bound is too high.
  uint64_t bound = table_offset + (t.size() + 10) * (8 + es) + tail;
  // The bound counts ten extra entries for the dummies and each entry at its raw size, which a
  // stored entry never exceeds, so passing it needs no compression.
  if (bound < kFourGiB) return;
  uint64_t exact = table_offset + tail;
  for (const fileTableEntry& e : t) exact += StoredEntrySize(version, e);
  if (key) {
    // Dummies are copies of the first entries and their number is not drawn yet, so the largest
    // possible set is counted.
    for (size_t i = 0; i < std::min<size_t>(10, t.size()); ++i) {
      exact += StoredEntrySize(version, t[i]);
    }
  }
  if (exact >= kFourGiB) {
    throw platform::Error(
        "The archive's table and tail would end past 4 GiB, which a version "
        "2.2 archive cannot record");
  }
}

void WriteTail22(TPckStream& f, uint32_t count, uint32_t key1, uint64_t table_offset,
                 const std::optional<ProtectKeyRec>& key, const TrailerBytes& pck_tail) {
  if (table_offset >= kFourGiB) throw platform::Error("Table offset past 4 GiB");
  const int level = key ? key->Level : 0;
  BlockWriter w(f);
  w.U32(GUARD_1);
  w.U16(2);
  w.U16(2);
  const uint32_t k0 = level >= 5 ? key->OffsetKey : key1;
  w.U32(static_cast<uint32_t>(table_offset) ^ k0);
  if (level >= 5) {
    // 4 + 33 bytes take the place of the 37-byte SIGN_TEXT, so the zeros and GUARD_2 keep their
    // offsets.
    w.U32(0);
    w.Append(RandomBytes(33));
  } else {
    w.Append(SIGN_TEXT.data(), SIGN_TEXT.size());
  }
  w.Zeros(219);
  w.U32(GUARD_2);
  // Random filler between GUARD_2 and the count, so only the last 8 bytes move: TailSize 300
  // against the standard 280 puts 20 bytes here.
  if (level >= 4 && key->TailSize > kTailSize22) w.Append(RandomBytes(key->TailSize - kTailSize22));
  w.U32(count);
  w.U16(2);
  w.U16(2);
  w.Flush();
  // Taken before padding and trailer are added, so the recorded size ends at the tail and not at
  // the end of the file.
  const int64_t recorded = f.Position();
  if (static_cast<uint64_t>(recorded) >= kFourGiB) throw platform::Error("Archive past 4 GiB");
  if (key && !pck_tail.empty()) {
    w.Append(RandomBytes(kPaddingMin + RandomBelow(kPaddingSpread)));
    w.Append(pck_tail.data(), pck_tail.size());
    w.Flush();
  }
  uint8_t size_word[4];
  EncodeFixed32(size_word, static_cast<uint32_t>(recorded));
  f.Seek(4);
  f.WriteBuffer(size_word, 4);
}

// The 2.3 form, laid out as the 2.3 reader reads it: 288 bytes, 64-bit recorded size.
void WriteTail23(TPckStream& f, uint32_t count, uint64_t table_offset) {
  if (table_offset >= kFourGiB) throw platform::Error("Table offset past 4 GiB");
  BlockWriter w(f);
  w.U32(GUARD_1);
  w.U32(0);
  w.U32(static_cast<uint32_t>(table_offset) ^ kTableOffsetKey23);
  w.Zeros(8);
  w.Append(SIGN_TEXT.data(), SIGN_TEXT.size());
  w.Zeros(kSignAreaSize23 - SIGN_TEXT.size());
  w.U32(GUARD_2);
  w.U32(0);
  w.U32(count);
  w.U32(f.Version());
  w.Flush();
  uint8_t size_word[8];
  EncodeFixed64(size_word, static_cast<uint64_t>(f.Position()));
  f.Seek(4);
  f.WriteBuffer(size_word, 8);
}

}  // namespace

std::string EncodeEntry(uint32_t version, const fileTableEntry& e, bool compress) {
  uint8_t record[kEntrySize23];
  size_t size;
  if (version >= VERSION_2_3) {
    fileTableEntry_23::EncodeTo(e, record);
    size = kEntrySize23;
  } else {
    fileTableEntry_22::EncodeTo(e, record);
    size = kEntrySize22;
  }
  std::string_view raw(reinterpret_cast<const char*>(record), size);
  if (!compress) return std::string(raw);
  return DeflateAll(raw, Z_DEFAULT_COMPRESSION);
}

void WritePckTail(TPckStream& f, uint32_t count, uint32_t key1, uint64_t table_offset,
                  const std::optional<ProtectKeyRec>& key, const TrailerBytes& pck_tail) {
  if (f.Version() >= VERSION_2_3) {
    // The 2.3 form uses neither key1 nor the key record nor the trailer.
    WriteTail23(f, count, table_offset);
  } else {
    WriteTail22(f, count, key1, table_offset, key, pck_tail);
  }
}

void WritePckTailKeyedWith(TPckStream& f, uint32_t count, const std::optional<ProtectKeyRec>& key,
                           const TrailerBytes& pck_tail, uint64_t table_offset,
                           TableKeys& session) {
  if (key) session = KeysFor(key, session);
  WritePckTail(f, count, session.key1, table_offset, key, pck_tail);
}

void WritePckTailKeyed(TPckStream& f, uint32_t count, const std::optional<ProtectKeyRec>& key,
                       const TrailerBytes& pck_tail, uint64_t table_offset) {
  EngineState& s = Engine();
  TableKeys session{s.KEY_1, s.KEY_2};
  // The pair changes before the tail is written, and stays changed when the write raises.
  struct CopyBack {
    EngineState& s;
    const TableKeys& keys;
    ~CopyBack() {
      s.KEY_1 = keys.key1;
      s.KEY_2 = keys.key2;
    }
  } copy_back{s, session};
  WritePckTailKeyedWith(f, count, key, pck_tail, table_offset, session);
}

TableWrite WriteFileTableWith(TPckStream& f, const atableentry& t, uint64_t table_offset,
                              uint32_t key1, uint32_t key2, const std::optional<ProtectKeyRec>& key,
                              const TrailerBytes& pck_tail) {
  TableWrite r;
  r.table_offset = table_offset;
  try {
    const uint32_t version = f.Version();
    if (t.size() > UINT32_MAX) throw platform::Error("Too many entries");
    CheckLimits(version, t, r.table_offset, key);
    f.Seek(static_cast<int64_t>(r.table_offset));
    f.SetSize(static_cast<int64_t>(r.table_offset));
    f.Seek(static_cast<int64_t>(r.table_offset));
    BlockWriter w(f);
    if (key && !t.empty()) {
      SeedRandom();
      uint32_t n = RandomBelow(10);
      if (n == 0) n = 3;
      n = std::min<uint32_t>(n, static_cast<uint32_t>(t.size() - 1));
      const uint32_t r1 = RandomBelow(kRandomKeyLimit);
      const uint32_t r2 = RandomBelow(kRandomKeyLimit);
      for (uint32_t i = 0; i <= n; ++i) PutStoredEntry(w, version, t[i], r1, r2);
      w.Flush();
      r.table_offset = static_cast<uint64_t>(f.Position());
    }
    for (const fileTableEntry& e : t) PutStoredEntry(w, version, e, key1, key2);
    w.Flush();
    WritePckTail(f, static_cast<uint32_t>(t.size()), key1, r.table_offset, key, pck_tail);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

bool WriteFileTable(TPckStream& f, const atableentry& t, uint64_t& table_offset, uint32_t key1,
                    uint32_t key2, const std::optional<ProtectKeyRec>& key,
                    const TrailerBytes& pck_tail) {
  const TableWrite r = WriteFileTableWith(f, t, table_offset, key1, key2, key, pck_tail);
  table_offset = r.table_offset;
  if (!r.ok) Engine().LastPckError = r.error;
  return r.ok;
}

TrailerBytes BuildPckTail(const ProtectKeyRec& key, std::string_view password) {
  SeedRandom();
  TrailerBytes tail(kProtectTrailerSize, 0);
  std::memcpy(tail.data() + 128, kBanner, 77);
  std::string pw = platform::Utf8ToCp936(password);
  const Md5Digest digest = Md5Of(pw);
  std::memcpy(tail.data() + 333, digest.data(), digest.size());
  tail[kTrailerLevelOffset] = static_cast<uint8_t>(key.Level + kTrailerLevelBias);
  EncodeFixed32(tail.data() + 350, GUARD_1);
  EncodeFixed16(tail.data() + 354, 2);
  EncodeFixed16(tail.data() + 356, 2);
  EncodeFixed32(tail.data() + 358, RandomBelow(kRandomKeyLimit));
  std::memcpy(tail.data() + 362, SIGN_TEXT.data(), SIGN_TEXT.size());
  EncodeFixed32(tail.data() + 618, GUARD_2);
  EncodeFixed32(tail.data() + 622, 10 + RandomBelow(1250));
  EncodeFixed16(tail.data() + 626, 2);
  EncodeFixed16(tail.data() + 628, 2);
  return tail;
}

int TrailerProtectLevel(const uint8_t* trailer, size_t size) {
  if (size != static_cast<size_t>(kProtectTrailerSize)) return 0;
  if (std::memcmp(trailer + 128, kBanner, 77) != 0 || DecodeFixed32(trailer + 350) != GUARD_1 ||
      DecodeFixed32(trailer + 618) != GUARD_2) {
    return 0;
  }
  const int level = static_cast<int>(trailer[kTrailerLevelOffset]) - kTrailerLevelBias;
  return level >= 1 && level <= kMaxProtectLevel ? level : 0;
}

fcharname StrToPckName(std::string_view path) {
  fcharname name{};
  std::string bytes = platform::Utf8ToCp936(path);
  // The limit counts converted bytes, not characters: 130 two-byte characters fill the field.
  std::memcpy(name.data(), bytes.data(), std::min<size_t>(bytes.size(), kPathSize));
  return name;
}

}  // namespace pck
