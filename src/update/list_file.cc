#include "update/list_file.h"

#include <zlib.h>

#include <memory>

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "update/list_key.h"

namespace update {
namespace {

// Expands exactly one zlib stream of UTF-16LE text from `data` (nothing may follow it) into
// `text` as UTF-8, a piece at a time, so that neither the whole expanded bytes nor a whole
// UTF-16 copy are ever held. A leading byte-order mark is dropped. False on bad data, an odd
// number of bytes, or more than `max_size` expanded bytes.
bool InflateUtf16Text(std::string_view data, int64_t max_size, std::string& text) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  text.clear();
  char chunk[1 << 16];
  std::string odd;       // a byte of a unit that continues in the next piece
  std::u16string units;  // the units of one piece, a high surrogate carried to the next
  int64_t total = 0;
  bool first = true;
  for (;;) {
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
    text += platform::Utf16ToUtf8(units);
    units.clear();
    if (carry != 0) units += carry;
    if (end) return zs.avail_in == 0 && odd.empty();
    if (rc != Z_OK) return false;  // damaged data, or the input ended inside the stream
    if (produced == 0 && zs.avail_in == 0) return false;
  }
}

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
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool ParseListData(std::string_view data, std::vector<std::string>& list, int64_t max_text_bytes) {
  // UTF-16LE text is a whole number of code units.
  std::string text;
  if (!InflateUtf16Text(data, max_text_bytes, text)) return false;
  text.shrink_to_fit();
  size_t breaks = 0;
  for (char c : text) breaks += (c == '\n' || c == '\r');
  if (breaks > kMaxListLines) return false;
  std::vector<std::string> lines = SplitListLines(text);
  if (lines.size() > kMaxListLines) return false;
  list = std::move(lines);
  return true;
}

bool ReadListFile(std::string_view path, std::vector<std::string>& list,
                  const std::optional<pck::ProtectKeyRec>& key) {
  std::string list_key;
  if (key) list_key = DeriveListKey(*key);
  auto file = platform::FileStream::Open(path, platform::OpenMode::kReadShared);
  const int64_t size = file->Size();
  if (size == 0) {
    list.clear();
    return false;
  }
  if (size > kMaxListFileSize) return false;
  std::string data(size_t(size), '\0');
  file->ReadExact(data.data(), size);
  file.reset();
  try {
    XorWithKey(data, list_key);
    return ParseListData(data, list);
  } catch (const std::exception&) {
    return false;
  }
}

std::string EncodeListFile(const std::vector<std::string>& lines,
                           const std::optional<pck::ProtectKeyRec>& key) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  std::string raw = Utf16LeBytes(platform::Utf8ToUtf16(text));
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
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ':') return false;
  }
  size_t start = 0;
  for (;;) {
    size_t end = name.find_first_of("\\/", start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace update
