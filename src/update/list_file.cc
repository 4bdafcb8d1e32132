#include "update/list_file.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "net/transfer_limits.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "update/list_key.h"

namespace update {
namespace {

// Expands exactly one zlib stream of UTF-16LE text, taken a piece at a time from `more` (an empty
// piece: no more input; nothing may follow the stream), and hands the text to `out` as UTF-8 a
// piece at a time, so that neither the whole expanded bytes nor a whole UTF-16 copy are ever
// held. A leading byte-order mark is dropped. False on bad data, an odd number of bytes, more than
// `max_size` expanded bytes, or when `out` gives false.
bool InflateUtf16Text(const std::function<std::string_view()>& more, int64_t max_size,
                      const std::function<bool(std::string_view)>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  bool input_done = false;
  char chunk[1 << 16];
  std::string odd;       // a byte of a unit that continues in the next piece
  std::u16string units;  // the units of one piece, a high surrogate carried to the next
  int64_t total = 0;
  bool first = true;
  for (;;) {
    if (zs.avail_in == 0 && !input_done) {
      const std::string_view piece = more();
      input_done = piece.empty();
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      zs.avail_in = static_cast<uInt>(piece.size());
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    total += static_cast<int64_t>(produced);
    if (total > max_size) return false;
    size_t i = 0;
    if (!odd.empty() && produced > 0) {
      units += char16_t(uint8_t(odd[0]) | uint8_t(chunk[0]) << 8);
      odd.clear();
      i = 1;
    }
    for (; i + 1 < produced; i += 2) {
      units += char16_t(uint8_t(chunk[i]) | uint8_t(chunk[i + 1]) << 8);
    }
    if (i < produced) odd.assign(1, chunk[i]);
    if (first && !units.empty()) {
      // Tolerate a byte-order mark that a hand-made list may carry; it is no part of the first
      // name.
      if (units.front() == u'\uFEFF') units.erase(0, 1);
      first = false;
    }
    const bool end = rc == Z_STREAM_END;
    // A pair split between pieces is converted whole with the next one.
    char16_t carry = 0;
    if (!end && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
      carry = units.back();
      units.pop_back();
    }
    if (!units.empty() && !out(platform::Utf16ToUtf8(units))) return false;
    units.clear();
    if (carry != 0) units += carry;
    if (end) return zs.avail_in == 0 && (input_done || more().empty()) && odd.empty();
    // Damaged data, or the input ended inside the stream.
    if (rc == Z_BUF_ERROR && (input_done || zs.avail_in > 0)) return false;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
  }
}

// Cuts UTF-8 text that arrives in pieces into lines as SplitListLines does, handing each to
// `each` (which may take it) as soon as it is whole; more than kMaxListLines lines is refused.
class LineCutter {
 public:
  explicit LineCutter(const ListLineSink& each) : each_(each) {}

  bool Add(std::string_view piece) {
    size_t start = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') {
          start = i + 1;
          continue;
        }
      }
      if (c != '\r' && c != '\n') continue;
      if (!Emit(piece.substr(start, i - start))) return false;
      after_cr_ = c == '\r';
      start = i + 1;
    }
    partial_.append(piece.substr(start));
    return true;
  }

  // The last line, when no line break ends it.
  bool Finish() { return partial_.empty() || Emit({}); }

 private:
  bool Emit(std::string_view tail) {
    if (++lines_ > kMaxListLines) return false;
    // Built at its exact size: the list holds many of them.
    if (partial_.empty()) {
      std::string line(tail);
      return each_(line);
    }
    partial_.append(tail);
    std::string line(partial_);
    partial_.clear();
    return each_(line);
  }

  const ListLineSink& each_;
  std::string partial_;  // the start of a line that continues in the next piece
  bool after_cr_ = false;
  size_t lines_ = 0;
};

// Gathers the lines into a list, within the bound on what a list may hold.
class LineGatherer {
 public:
  bool operator()(std::string& line) {
    held_ += HeldListLineBytes(line.size());
    if (held_ > bound_) return false;
    // Grown by a quarter at a time: doubling would, at its worst, hold half as much again.
    if (lines.size() == lines.capacity()) lines.reserve(lines.size() + lines.size() / 4 + 1024);
    lines.push_back(std::move(line));
    return true;
  }

  std::vector<std::string> lines;

 private:
  const uint64_t bound_ = net::Limits().list_held;
  uint64_t held_ = 0;
};

std::string Utf16LeBytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return bytes;
}

}  // namespace

std::vector<std::string> SplitListLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Steps onto the LF of a CR LF pair so that the pair ends one line, not two; the ++i below
      // then passes it. In "a\n\r\nb" the LF ends "a" and the pair ends an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

size_t HeldListLineBytes(size_t length) {
  // Characters beyond what a string keeps in itself are on the heap, with the terminator, in
  // blocks of 16 bytes that carry 8 bytes of the allocator's own.
  constexpr size_t kInPlace = 15;
  if (length <= kInPlace) return sizeof(std::string);
  return sizeof(std::string) + ((length + 1 + 8 + 15) & ~size_t{15});
}

bool ParseListLines(std::string_view data, const ListLineSink& each, int64_t max_text_bytes) {
  LineCutter cutter(each);
  bool given = false;
  auto more = [&] {
    if (given) return std::string_view();
    given = true;
    return data;
  };
  return InflateUtf16Text(more, max_text_bytes,
                          [&](std::string_view piece) { return cutter.Add(piece); }) &&
         cutter.Finish();
}

bool ParseListData(std::string_view data, std::vector<std::string>& list, int64_t max_text_bytes) {
  LineGatherer gather;
  if (!ParseListLines(data, std::ref(gather), max_text_bytes)) return false;
  list = std::move(gather.lines);
  return true;
}

namespace {

// ReadListLines; `empty` tells an empty file from the other refusals.
bool ReadLines(std::string_view path, const std::optional<pck::ProtectKeyRec>& key,
               const ListLineSink& each, bool& empty) {
  std::string list_key;
  if (key) list_key = DeriveListKey(*key);
  auto file = platform::FileStream::Open(path, platform::OpenMode::kReadShared);
  const int64_t size = file->Size();
  empty = size == 0;
  if (size == 0 || size > kMaxListFileSize) return false;
  // The file is read, deciphered and expanded a piece at a time.
  std::string piece;
  int64_t at = 0;
  auto more = [&] {
    const int64_t n = std::min<int64_t>(size - at, int64_t{1} << 16);
    piece.resize(size_t(n));
    if (n == 0) return std::string_view();
    file->ReadExact(piece.data(), n);
    if (!list_key.empty()) {
      for (size_t i = 0; i < piece.size(); ++i) {
        piece[i] ^= list_key[size_t((at + int64_t(i)) % int64_t(list_key.size()))];
      }
    }
    at += n;
    return std::string_view(piece);
  };
  LineCutter cutter(each);
  return InflateUtf16Text(more, kMaxListTextBytes,
                          [&](std::string_view text) { return cutter.Add(text); }) &&
         cutter.Finish();
}

}  // namespace

bool ReadListLines(std::string_view path, const std::optional<pck::ProtectKeyRec>& key,
                   const ListLineSink& each) {
  bool empty = false;
  return ReadLines(path, key, each, empty);
}

bool ReadListFile(std::string_view path, std::vector<std::string>& list,
                  const std::optional<pck::ProtectKeyRec>& key) {
  LineGatherer gather;
  bool empty = false;
  if (!ReadLines(path, key, std::ref(gather), empty)) {
    if (empty) list.clear();
    return false;
  }
  list = std::move(gather.lines);
  return true;
}

std::string EncodeListFile(const std::vector<std::string>& lines,
                           const std::optional<pck::ProtectKeyRec>& key) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  std::string raw = Utf16LeBytes(platform::Utf8ToUtf16(text));
  // `bound` goes into compress2 as the room available, enough for the worst case, and comes back
  // as the length really used, to which `packed` is then cut.
  uLongf bound = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &bound,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK) {
    throw platform::Error("Cannot compress the list");
  }
  packed.resize(bound);
  if (key) XorWithKey(packed, DeriveListKey(*key));
  return packed;
}

void WriteListFile(std::string_view path, const std::vector<std::string>& lines,
                   const std::optional<pck::ProtectKeyRec>& key) {
  platform::WriteFileAtomically(path, EncodeListFile(lines, key));
}

std::string EscapeListName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '=') c = '*';
  }
  return out;
}

// Apply this to a name already cut out by SplitListLine. Unescaping the whole line "a*b.txt=X"
// first would move the cut to just after "a".
std::string UnescapeListName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '*') c = '=';
  }
  return out;
}

void SplitListLine(std::string_view line, std::string& name, std::string& value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    name.clear();
    value.clear();
    return;
  }
  // `line` must not point into `name`, since this assignment would change the text that the value
  // is cut from.
  name.assign(line.substr(0, eq));
  value.assign(line.substr(eq + 1));
}

bool IsListedMd5(std::string_view value) {
  if (value.size() != 32) return false;
  for (char c : value) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsSafeListName(std::string_view name) {
  if (name.empty()) return false;
  // Taken as unsigned so that UTF-8 bytes from 0x80 up do not count as negative and fail the
  // control character test.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ':') return false;
  }
  size_t start = 0;
  for (;;) {
    size_t end = name.find_first_of("\\/", start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A leading, doubled or trailing separator shows up here as an empty part: "a\" gives "a" and
    // "". Only whole parts are compared, so "a..b" passes.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace update
