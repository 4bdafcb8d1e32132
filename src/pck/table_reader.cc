/*
 * Turns an archive's stored table into a list of entries and a dictionary from name key to list
 * index. The stream's version picks a header reader, which checks the tail, yields the entry count
 * and leaves the stream at the table offset; ReadEntries depends on that position. Findings gather
 * in a TableRead, so a failed read still returns what was learned before it stopped. The
 * ReadFileTable forms clear the caller's containers and the Engine() results first, then copy the
 * TableRead out through Deliver.
 */
#include "pck/table_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pck/coding.h"
#include "pck/engine_state.h"
#include "pck/zlib_util.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/text.h"

namespace pck {

namespace {

constexpr int64_t kFourGiB = int64_t{1} << 32;
constexpr const char* kTableInsideHeader = "File table offset is inside the header";

uint32_t ReadU32At(TPckStream& f, int64_t offset) {
  // Offsets are computed back from a recorded size, so a tiny one goes negative: a size of 4 gives
  // 4 - 8 = -4.
  if (offset < 0) throw platform::Error("Stream seek error");
  uint8_t b[4];
  f.Seek(offset);
  f.ReadBuffer(b, 4);
  return DecodeFixed32(b);
}

// Reads the table front to back through one read-ahead buffer, so that a table of many small
// records costs a few large reads rather than two small reads per record.
class TableReader {
 public:
  TableReader(TPckStream& f, int64_t end) : f_(f), pos_(f.Position()), end_(end) {}

  int64_t remaining() const { return end_ - pos_; }

  // Exactly `n` bytes, or raises "Stream read error".
  const uint8_t* Take(size_t n) {
    // Checked before Fill, whose read-ahead is capped at remaining(); this guarantees that the
    // refilled buffer holds at least `n` bytes.
    if (static_cast<int64_t>(n) > remaining()) throw platform::Error("Stream read error");
    if (start_ + n > buffer_.size()) Fill(n);
    const uint8_t* p = buffer_.data() + start_;
    start_ += n;
    pos_ += static_cast<int64_t>(n);
    // The pointer is good only until the next Take or Skip, either of which may replace or clear
    // the buffer.
    return p;
  }

  void Skip(int64_t n) {
    if (n > remaining()) throw platform::Error("Stream read error");
    int64_t in_buffer = static_cast<int64_t>(buffer_.size() - start_);
    if (n <= in_buffer) {
      start_ += static_cast<size_t>(n);
    } else {
      // The target lies beyond the buffer, so the buffered bytes are dropped and nothing is read
      // now. With 100 bytes buffered and a skip of 300, pos_ moves by 300 and the next Fill seeks
      // there.
      buffer_.clear();
      start_ = 0;
    }
    pos_ += n;
  }

 private:
  void Fill(size_t need) {
    // Keep the unread bytes, then read ahead from the file position that follows them.
    std::vector<uint8_t> next;
    size_t have = buffer_.size() - start_;
    int64_t want =
        std::min<int64_t>(std::max<int64_t>(kReadAhead, static_cast<int64_t>(need)), remaining());
    next.resize(static_cast<size_t>(want));
    if (have > 0) std::memcpy(next.data(), buffer_.data() + start_, have);
    // pos_ counts consumed bytes, not bytes read from the file. With pos_ at 1000 and 5 unread
    // bytes kept, reading resumes at 1005.
    int64_t file_pos = pos_ + static_cast<int64_t>(have);
    f_.Seek(file_pos);
    int64_t to_read = want - static_cast<int64_t>(have);
    if (f_.Read(next.data() + have, to_read) != to_read) throw platform::Error("Stream read error");
    buffer_.swap(next);
    start_ = 0;
  }

  static constexpr int64_t kReadAhead = 256 * 1024;
  TPckStream& f_;
  // File offset of the next byte to hand out; while unread bytes are buffered, it is the offset of
  // buffer_[start_]. Take and Skip must advance both together.
  int64_t pos_;
  int64_t end_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

// Decodes one record with a reused inflater; raises on data that do not give a whole record.
fileTableEntry DecodeWith(Inflater& inflater, uint32_t version, const uint8_t* data, size_t len,
                          bool compressed) {
  const size_t entry_size = static_cast<size_t>(EntrySizeFor(version));
  // Sized for the larger 2.3 layout, so a record of either layout fits.
  uint8_t record[kEntrySize23];
  if (compressed) {
    // The inflater is shared by a whole table, so the state left by the previous record has to go
    // first.
    inflater.Reset();
    inflater.SetInput(data, len);
    bool ended = false;
    size_t got = 0;
    while (!ended) {
      uint8_t scratch[1024];
      size_t n;
      if (got < entry_size) {
        n = inflater.Inflate(record + got, entry_size - got, &ended);
      } else {
        // A record longer than needed: inflate the rest only to check its integrity.
        n = inflater.Inflate(scratch, sizeof scratch, &ended);
      }
      // No output and no end of stream means the input ran out; without this check the loop would
      // never finish.
      if (n == 0 && !ended) throw platform::Error("Decompress error: truncated table record");
      got += n;
    }
    if (got < entry_size) throw platform::Error("Decompress error: short table record");
  } else {
    if (len < entry_size) throw platform::Error("Short table record");
    std::memcpy(record, data, entry_size);
  }
  return version >= VERSION_2_3 ? fileTableEntry_23::DecodeFrom(record)
                                : fileTableEntry_22::DecodeFrom(record);
}

}  // namespace

std::string EntryKey(std::string_view cp936_path) {
  // Bytes below 0x80 mean the same in code page 936 and UTF-8, so a pure ASCII path needs no
  // decoding. One high byte sends the whole path through decoding, because the second byte of a
  // double-byte character can look like an ASCII letter and must not be lower-cased on its own.
  for (char c : cp936_path) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return platform::LowerCase(platform::Cp936ToUtf8(cp936_path));
    }
  }
  return platform::AsciiLower(cp936_path);
}

TableKeys KeysFor(const std::optional<ProtectKeyRec>& key, TableKeys session) {
  // A record of Level 1 or lower still leaves the session pair in force.
  if (key && key->Level >= 2) return TableKeys{key->Key1, key->Key2};
  return session;
}

void GetPckKeys(const std::optional<ProtectKeyRec>& key, uint32_t& key1, uint32_t& key2) {
  const TableKeys keys = KeysFor(key, TableKeys{Engine().KEY_1, Engine().KEY_2});
  key1 = keys.key1;
  key2 = keys.key2;
}

fileTableEntry DecodeEntry(uint32_t version, const uint8_t* data, size_t len, bool compressed) {
  Inflater inflater;
  return DecodeWith(inflater, version, data, len, compressed);
}

namespace {

// Versions 2.1/2.2: the entry count, the table offset, the keys and (with a key record) the
// protection trailer. On success the stream stands at the table offset.
bool ReadPckOldHeader(TPckStream& f, const std::optional<ProtectKeyRec>& key, TableKeys session,
                      uint32_t& count, TableKeys& keys, TableRead& r) {
  try {
    // Needed before the offset is read: below Level 5 the offset word is masked with this pair's
    // key1.
    keys = KeysFor(key, session);
    const int64_t size = f.Size();
    int64_t s;
    if (key) {
      // `s` is where the recorded archive ends. With a key record the file may go on past it,
      // which is where the trailer is looked for; without one, a recorded size has to match the
      // file size.
      s = f.SafeHeader().offset;
    } else {
      s = size;
      if (f.hasSafeHeader() && f.SafeHeader().offset != size) {
        r.error = "File size missmatch";
        return false;
      }
    }
    // The size is kept in 32 bits below, and the cast would silently drop higher bits.
    if (s >= kFourGiB) throw platform::Error("Recorded size of 4 GiB or more");
    r.header_archive_size = static_cast<uint32_t>(s);
    count = ReadU32At(f, s - 8);
    // The offset word sits 272 bytes before the end unless a record of Level 4 or more moves it.
    // For s = 1000 that is 728, and a TailSize of 280 gives the same place: 1000 - 280 + 8.
    int64_t word_at = (key && key->Level >= 4) ? s - key->TailSize + 8 : s - 272;
    uint32_t word = ReadU32At(f, word_at);
    uint32_t t = word ^ ((key && key->Level >= 5) ? key->OffsetKey : keys.key1);
    // Keeps the int32_t indexes that ReadEntries hands out in range.
    if (count >= 0x80000000u) throw platform::Error("Entry count overflows");
    const int64_t twice = 2 * static_cast<int64_t>(count);
    // The table lies past the 12-byte header: one inside it would be written over the header.
    if (t < kSafeHeaderSize) {
      r.error = kTableInsideHeader;
      return false;
    }
    // A rough plausibility test: at least two bytes per entry must fit between the table offset
    // and `s`. With s = 1000 and t = 700, a count of 150 passes and 151 fails, without an error
    // text. ReadEntries checks the exact lengths later.
    if (!(t <= s && t + twice <= s && size - t >= twice)) return false;
    r.table_offset = t;
    TrailerBytes trailer;
    if (key && size - s >= kProtectTrailerSize) {
      trailer.resize(kProtectTrailerSize);
      f.Seek(size - kProtectTrailerSize);
      f.ReadBuffer(trailer.data(), kProtectTrailerSize);
    }
    // Reading the trailer moved the stream, and ReadEntries starts wherever it stands.
    f.Seek(t);
    r.trailer = std::move(trailer);  // only from a header that was read whole
    return true;
  } catch (const std::exception&) {
    r.error = "Exception in ReadPckOldHeader";
    return false;
  }
}

// Version 2.3: the entry count and the table offset, unmasked with `offset_key`. On success the
// stream stands at the table offset.
bool ReadPckHeader(TPckStream& f, uint32_t offset_key, uint32_t& count, TableRead& r) {
  try {
    const int64_t size = f.Size();
    const uint64_t recorded = f.SafeHeader1().offset;
    if (f.hasSafeHeader() && recorded != static_cast<uint64_t>(size)) {
      r.error = "File size missmatch";
      return false;
    }
    // An archive without a safe header skips the comparison above, so the range is checked here
    // too. It keeps the cast to int64_t in range and the tail's start from going negative.
    if (recorded > static_cast<uint64_t>(size) || recorded < kTailSize23Read) {
      throw platform::Error("Recorded size outside the archive");
    }
    const int64_t s = static_cast<int64_t>(recorded);
    count = ReadU32At(f, s - 8);
    // Tail layout as used here: first guard at 0, masked table offset at 8, sign area from 20,
    // second guard at 272.
    uint8_t tail[276];
    f.Seek(s - kTailSize23Read);
    f.ReadBuffer(tail, sizeof tail);
    const uint8_t* sign = tail + 20;
    // std::search returns the end of the area when the mark is absent.
    if (std::search(sign, sign + kSignAreaSize23, SIGN_MARK.begin(), SIGN_MARK.end()) ==
        sign + kSignAreaSize23) {
      r.error = "Sign text not found";
      return false;
    }
    const uint64_t t = DecodeFixed32(tail + 8) ^ offset_key;
    // Stored before the guard and range checks, so a read that fails on them still reports the
    // offset.
    r.table_offset = t;
    if (DecodeFixed32(tail) != GUARD_1 || DecodeFixed32(tail + 272) != GUARD_2) {
      r.error = "GuardBytes corrupted";
      return false;
    }
    if (t < kSafeHeaderSize) {
      r.error = kTableInsideHeader;
      return false;
    }
    const uint64_t twice = 2 * static_cast<uint64_t>(count);
    if (!(t <= static_cast<uint64_t>(size) && t + twice <= static_cast<uint64_t>(size))) {
      r.error = "File table offset is too high";
      return false;
    }
    f.Seek(static_cast<int64_t>(t));
    return true;
  } catch (const std::exception&) {
    r.error = "Exception in ReadPckHeader";
    return false;
  }
}

// Reads `count` stored entries from the stream's position with `keys` into r.entries and
// r.dictionary.
bool ReadEntries(TPckStream& f, uint32_t count, TableKeys keys, TableRead& r) {
  atableentry& t = r.entries;
  NameDictionary& d = r.dictionary;
  d.clear();
  t.clear();
  try {
    const uint32_t version = f.Version();
    const size_t entry_size = static_cast<size_t>(r.entry_size);
    TableReader reader(f, f.Size());
    // Every stored entry takes at least its two length words, so the count the table's bytes
    // can hold bounds what is reserved.
    const size_t expected = static_cast<size_t>(std::min<int64_t>(count, reader.remaining() / 8));
    t.reserve(expected);
    d.reserve(expected);
    Inflater inflater;
    int32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* words = reader.Take(8);
      // The length is stored twice, each copy masked with its own key. A wrong pair makes the
      // copies disagree, unless both keys are off by the same bits, so this also tests the keys.
      uint32_t a = DecodeFixed32(words) ^ keys.key1;
      uint32_t b = DecodeFixed32(words + 4) ^ keys.key2;
      if (a != b) {
        r.error = "Checking entry size error";
        return false;
      }
      if (b > reader.remaining()) return false;  // a short read
      // The stored length tells the form: shorter than a full record means compressed, otherwise
      // raw. With 272-byte records, a length of 100 is inflated, while 300 takes 272 raw bytes and
      // skips the other 28.
      const size_t n = std::min<size_t>(b, entry_size);
      const uint8_t* data = reader.Take(n);
      fileTableEntry e = DecodeWith(inflater, version, data, n, n < entry_size);
      reader.Skip(static_cast<int64_t>(b) - static_cast<int64_t>(n));
      // Done before the key is made, so that both slash spellings of a path share one key. Going
      // byte by byte is sound because no second byte of a code page 936 character equals '/'.
      // Bytes after the terminator stay as stored.
      for (char& c : e.filePath) {
        if (c == '\0') break;
        if (c == '/') c = '\\';
      }
      e.fileName = EntryKey(e.PathBytes());
      // `next` always equals t.size(), the index a new name gets. A repeated name overwrites the
      // earlier entry in its slot, so the other indexes stay valid: paths A, B, a leave [a, B] and
      // one duplicate.
      auto [it, inserted] = d.try_emplace(e.fileName, next);
      int32_t j = it->second;
      if (inserted) {
        ++next;
        t.push_back(std::move(e));
      } else {
        ++r.duplicate_count;
        t[static_cast<size_t>(j)] = std::move(e);
      }
    }
    return true;
  } catch (const std::exception&) {
    // Entries decoded before the failure stay in `r`, so a caller has to look at the result and
    // not at whether the list is empty.
    return false;
  }
}

// What a read leaves for its caller, cleared before anything is read (and before the archive is
// opened, which may raise).
void ResetReadResult(atableentry& t, NameDictionary& d) {
  EngineState& s = Engine();
  s.WastedBytes = 0;
  s.DuplicateCount = 0;
  s.LastTableOffset = 0;
  s.HeaderArchiveSize = 0;
  t.clear();
  d.clear();
}

// Copies a read's result where ReadFileTable's callers look for it.
bool Deliver(TableRead& r, atableentry& t, NameDictionary& d, uint32_t& key1, uint32_t& key2,
             TrailerBytes& pck_tail) {
  EngineState& s = Engine();
  s.LastTableOffset = r.table_offset;
  s.DuplicateCount = r.duplicate_count;
  s.WastedBytes = r.wasted_bytes;
  s.HeaderArchiveSize = r.header_archive_size;
  // Zero means an unknown version; the previous size then stays.
  if (r.entry_size != 0) s.EntrySize = r.entry_size;
  if (!r.error.empty()) s.LastPckError = r.error;
  t = std::move(r.entries);
  d = std::move(r.dictionary);
  // If the header could not be read, the caller's key variables keep their values.
  if (r.keys_read) {
    key1 = r.key1;
    key2 = r.key2;
  }
  if (!r.trailer.empty()) pck_tail = std::move(r.trailer);
  return r.ok;
}

}  // namespace

TableRead ReadFileTableWith(TPckStream& f, const std::optional<ProtectKeyRec>& key,
                            TableKeys session, uint32_t table_offset_key_23) {
  TableRead r;
  uint32_t count = 0;
  TableKeys keys;
  switch (f.Version()) {
    case VERSION_2_1:
    case VERSION_2_2:
      r.entry_size = kEntrySize22;
      if (!ReadPckOldHeader(f, key, session, count, keys, r)) return r;
      break;
    case VERSION_2_3:
      r.entry_size = kEntrySize23;
      if (!ReadPckHeader(f, table_offset_key_23, count, r)) return r;
      // Here the pair masks only the entry lengths; the table offset was unmasked with its own
      // key.
      keys = KeysFor(key, session);
      break;
    default:
      r.error = "Unknown version";
      return r;
  }
  // Set before the entries are read, so the pair is reported even when they turn out unreadable.
  r.keys_read = true;
  r.key1 = keys.key1;
  r.key2 = keys.key2;
  if (!ReadEntries(f, count, keys, r)) return r;
  if (!(key && key->Level >= 1)) {
    // The data area runs from the 12-byte header to the table. With the table at 1000 and entries
    // of 300 and 400 bytes, 712 are used and 288 wasted. Entries that add up to more than the area
    // give 0 instead of wrapping.
    uint64_t used = kSafeHeaderSize;
    for (const fileTableEntry& e : r.entries) used += e.fileDataCompressedSize;
    r.wasted_bytes = used <= r.table_offset ? r.table_offset - used : 0;
  }
  r.ok = true;
  return r;
}

TableRead ReadFileTableWith(std::string_view fname, const std::optional<ProtectKeyRec>& key,
                            TableKeys session, uint32_t table_offset_key_23) {
  if (!platform::FileExists(fname)) return TableRead{};
  TPckStream f(fname, platform::OpenMode::kReadShared);
  return ReadFileTableWith(f, key, session, table_offset_key_23);
}

bool ReadFileTable(std::string_view fname, atableentry& t, NameDictionary& d, uint32_t& key1,
                   uint32_t& key2, TrailerBytes& pck_tail,
                   const std::optional<ProtectKeyRec>& key) {
  ResetReadResult(t, d);
  if (!platform::FileExists(fname)) return false;
  TPckStream f(fname, platform::OpenMode::kReadShared);
  return ReadFileTable(f, t, d, key1, key2, pck_tail, key);
}

bool ReadFileTable(TPckStream& f, atableentry& t, NameDictionary& d, uint32_t& key1, uint32_t& key2,
                   TrailerBytes& pck_tail, const std::optional<ProtectKeyRec>& key) {
  // Repeats the path form's reset because callers with their own stream enter here.
  ResetReadResult(t, d);
  TableRead r =
      ReadFileTableWith(f, key, TableKeys{Engine().KEY_1, Engine().KEY_2}, kTableOffsetKey23);
  return Deliver(r, t, d, key1, key2, pck_tail);
}

bool ReadFileTable(std::string_view fname, atableentry& t,
                   const std::optional<ProtectKeyRec>& key) {
  // These results are dropped on return, but the Engine() fields are still updated as in the full
  // form.
  NameDictionary d;
  uint32_t k1 = 0, k2 = 0;
  TrailerBytes trailer;
  return ReadFileTable(fname, t, d, k1, k2, trailer, key);
}

}  // namespace pck
