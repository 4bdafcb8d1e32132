#pragma once

// Test helper (header only, used by the engine's tests and by the pcktool end-to-end test):
// builds archive files byte by byte from the format, without the engine's writer, so that the
// reader is tested against layouts it did not produce itself.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pck_test {

inline void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
inline void Put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}
inline void Put64(std::string* s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}
inline void Patch32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}
inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

inline std::string Zlib(const std::string& data, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                level) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(n);
  return out;
}

// Text that compresses well but not trivially (about 3:1 with zlib).
inline std::string Compressible(size_t n, uint32_t seed = 1) {
  static const char* const kWords[] = {
      "alpha ", "beta ",  "gamma ",  "delta ", "epsilon ", "zeta ", "eta ",     "theta\n",
      "iota ",  "kappa ", "lambda ", "mu ",    "nu ",      "xi ",   "omicron ", "pi\n"};
  std::string s;
  s.reserve(n + 16);
  uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    s += kWords[(x >> 16) & 15];
    if ((x & 0x300) == 0) s += static_cast<char>('0' + (x >> 24) % 10);
  }
  s.resize(n);
  return s;
}
// Text that compresses very well (a repeated line).
inline std::string Repetitive(size_t n) {
  std::string s;
  s.reserve(n + 64);
  while (s.size() < n) s += "the same line of text, again and again and again\n";
  s.resize(n);
  return s;
}
// Bytes that do not compress.
inline std::string Incompressible(size_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

enum class RecordForm { kCompressed, kRaw, kOversize };

struct BuildEntry {
  std::string path;  // bytes as stored (code page 936)
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t stored = 0;
  RecordForm form = RecordForm::kCompressed;
};

// Key material of a protected layout, mirroring the protection key record's fields.
struct BuildKey {
  uint8_t level = 0;
  uint32_t key1 = 0, key2 = 0, offset_key = 0;
  uint16_t tail_size = 0;
};

class ArchiveBuilder {
 public:
  static constexpr uint32_t kKey1 = 0xF2819058, kKey2 = 0xA5C22361;

  explicit ArchiveBuilder(uint32_t version = 0x00020002) : version_(version) {
    bytes_.assign(12, '\0');
  }

  // Appends a file's data at the current end of the data area; compressed when that is shorter
  // and `compress` is set.
  BuildEntry& AddFile(const std::string& path, const std::string& content, bool compress = true) {
    BuildEntry e;
    e.path = path;
    e.offset = bytes_.size();
    e.size = static_cast<uint32_t>(content.size());
    std::string z = compress && !content.empty() ? Zlib(content) : content;
    if (z.size() >= content.size()) z = content;
    e.stored = static_cast<uint32_t>(z.size());
    bytes_ += z;
    entries_.push_back(e);
    return entries_.back();
  }
  // An entry with given fields and no data written.
  BuildEntry& AddEntry(const BuildEntry& e) {
    entries_.push_back(e);
    return entries_.back();
  }
  void AddGap(size_t n, char fill = 'G') { bytes_.append(n, fill); }
  size_t data_end() const { return bytes_.size(); }
  std::vector<BuildEntry>& entries() { return entries_; }

  std::optional<BuildKey> key;  // protected layout of 2.1/2.2
  std::string trailer;          // written after padding when set (630 bytes)
  size_t padding = 9000;
  bool safe_header = true;
  std::optional<uint32_t> recorded_override;  // what the header records instead of the truth
  std::optional<uint32_t> count_override;

  int entry_size() const { return version_ >= 0x00020003 ? 280 : 272; }

  std::string Record(const BuildEntry& e) const {
    std::string r(e.path.substr(0, 260));
    r.resize(260, '\0');
    if (version_ >= 0x00020003) {
      Put32(&r, 0xDEADBEEF);  // unk
      Put64(&r, e.offset);
    } else {
      Put32(&r, static_cast<uint32_t>(e.offset));
    }
    Put32(&r, e.size);
    Put32(&r, e.stored);
    return r;
  }

  std::string Build() const {
    std::string out = bytes_;
    const uint32_t k1 = key && key->level >= 2 ? key->key1 : kKey1;
    const uint32_t k2 = key && key->level >= 2 ? key->key2 : kKey2;
    const uint64_t table = out.size();
    for (const BuildEntry& e : entries_) {
      std::string rec = Record(e);
      std::string stored;
      if (e.form == RecordForm::kCompressed) {
        stored = Zlib(rec);
        if (stored.size() >= rec.size()) throw std::runtime_error("record does not compress");
      } else if (e.form == RecordForm::kRaw) {
        stored = rec;
      } else {
        stored = rec + "EXTRA-BYTES";
      }
      Put32(&out, static_cast<uint32_t>(stored.size()) ^ k1);
      Put32(&out, static_cast<uint32_t>(stored.size()) ^ k2);
      out += stored;
    }
    const uint32_t count = count_override.value_or(static_cast<uint32_t>(entries_.size()));
    if (version_ >= 0x00020003) {
      Put32(&out, 0xFDFDFEEE);
      Put32(&out, 0);
      Put32(&out, static_cast<uint32_t>(table) ^ kKey1);
      Put64(&out, 0);
      std::string sign = sign_override.value_or(SignText());
      sign.resize(252, '\0');
      out += sign;
      Put32(&out, 0xF00DBEEF);
      Put32(&out, 0);
      Put32(&out, count);
      Put32(&out, version_);
      std::string h;
      Put32(&h, safe_header ? 0x4DCA23EF : 0x12345678);
      Put64(&h, recorded_override.value_or(out.size()));
      out.replace(0, 12, h);
      return out;
    }
    const int level = key ? key->level : 0;
    Put32(&out, 0xFDFDFEEE);
    Put16(&out, 2);
    Put16(&out, 2);
    Put32(&out, static_cast<uint32_t>(table) ^ (level >= 5 ? key->offset_key : k1));
    std::string sign = level >= 5 ? std::string(37, 'R') : SignText();
    sign.resize(256, '\0');
    out += sign;
    Put32(&out, 0xF00DBEEF);
    if (level >= 4 && key->tail_size > 280) out.append(key->tail_size - 280, 'T');
    Put32(&out, count);
    Put32(&out, version_);
    const size_t recorded = out.size();
    if (key && !trailer.empty()) {
      out.append(padding, 'P');
      out += trailer;
    }
    std::string h;
    Put32(&h, safe_header ? 0x4DCA23EF : 0x12345678);
    Put32(&h, recorded_override.value_or(static_cast<uint32_t>(recorded)));
    Put32(&h, 0x56A089B7);
    out.replace(0, 12, h);
    return out;
  }

  std::optional<std::string> sign_override;  // 2.3: sign area contents

  static std::string SignText() {
    static const unsigned char kSign[37] = {
        0x41, 0x6E, 0x67, 0x65, 0x6C, 0x69, 0x63, 0x61, 0x20, 0x46, 0x69, 0x6C, 0x65,
        0x20, 0x50, 0x61, 0x63, 0x6B, 0x61, 0x67, 0x65, 0x2C, 0x20, 0x50, 0x65, 0x72,
        0x66, 0x65, 0x63, 0x74, 0x20, 0x57, 0x6F, 0x72, 0x6C, 0x64, 0x2E};
    return std::string(reinterpret_cast<const char*>(kSign), sizeof kSign);
  }

 private:
  uint32_t version_;
  std::string bytes_;
  std::vector<BuildEntry> entries_;
};

// A 630-byte trailer whose last four bytes read as version 2.2.
inline std::string FakeTrailer() {
  std::string t(630, 'X');
  t[626] = 2;
  t[627] = 0;
  t[628] = 2;
  t[629] = 0;
  return t;
}

}  // namespace pck_test
