#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pck/format.h"

namespace update {

// A list file is name=value text (UTF-16LE, CR LF lines), compressed as one zlib stream, every
// byte XOR-ed with the list key of the key record in use. Lines are held as UTF-8.

// Bounds on what a reader accepts: a longer file, text or line count is a damaged list. A real
// client's full list has some 200,000 lines.
inline constexpr int64_t kMaxListFileSize = int64_t(64) << 20;
inline constexpr int64_t kMaxListTextBytes = int64_t(128) << 20;  // expanded UTF-16LE bytes
inline constexpr size_t kMaxListLines = size_t(1) << 20;

// What a line of `length` UTF-8 bytes costs held in a list (a std::string and its heap block);
// the lines a list holds may cost at most Limits().list_held.
size_t HeldListLineBytes(size_t length);

// Takes each line of a list as it is read (it may move it away); false stops the reading.
using ListLineSink = std::function<bool(std::string& line)>;

// Reads the list file at program path `path` into `list`, one element per line. With `key`, the
// bytes are first XOR-ed with DeriveListKey(*key) (ListKeyOverflow reaches the caller). A missing
// or unreadable file raises platform::Error. An empty file empties `list` and gives false; a file
// that cannot be deciphered, expanded or decoded (wrong key, damaged, truncated, too large, lines
// costing more than Limits().list_held) gives false and leaves `list` as it was.
bool ReadListFile(std::string_view path, std::vector<std::string>& list,
                  const std::optional<pck::ProtectKeyRec>& key);

// ReadListFile without the list: the file is read, expanded and decoded a piece at a time and
// each line handed to `each` as soon as it is whole, so that only the lines `each` keeps are ever
// held. The bounds on the file, its text and its lines apply; the one on what the lines cost is
// the caller's. False as ReadListFile, or when `each` gave false; lines before the one that ended
// the reading have been handed over.
bool ReadListLines(std::string_view path, const std::optional<pck::ProtectKeyRec>& key,
                   const ListLineSink& each);

// The part of ReadListFile after the XOR: expands one zlib stream (nothing may follow it),
// decodes UTF-16LE and splits the lines into `list`. False, with `list` untouched, on bad data,
// when the stream expands past `max_text_bytes`, or past the bounds on the lines.
bool ParseListData(std::string_view data, std::vector<std::string>& list,
                   int64_t max_text_bytes = kMaxListTextBytes);
// The same, each line handed to `each` (as ReadListLines).
bool ParseListLines(std::string_view data, const ListLineSink& each,
                    int64_t max_text_bytes = kMaxListTextBytes);

// Splits text at CR LF, lone CR or lone LF; a final line without a line break still counts, and a
// final line break does not start another line.
std::vector<std::string> SplitListLines(std::string_view text);

// The bytes of a list file holding `lines` (each followed by CR LF), compressed at level 9 and,
// with `key`, XOR-ed with its list key.
std::string EncodeListFile(const std::vector<std::string>& lines,
                           const std::optional<pck::ProtectKeyRec>& key);

// Writes EncodeListFile(lines, key) to program path `path` through a temporary file.
void WriteListFile(std::string_view path, const std::vector<std::string>& lines,
                   const std::optional<pck::ProtectKeyRec>& key);

// "=" inside a listed path is written "*" (the first "=" of a line ends the name).
std::string EscapeListName(std::string_view name);
std::string UnescapeListName(std::string_view name);

// Splits a line at its first "=": name before it, value after. A line without "=" has an empty
// name and an empty value (callers skip lines with an empty name).
void SplitListLine(std::string_view line, std::string& name, std::string& value);

// True when `value` is a listed MD5: 32 upper-case hexadecimal digits.
bool IsListedMd5(std::string_view value);

// True when an (unescaped) listed path may be joined under the client's element folder: not
// empty, relative, no empty, "." or ".." part, no drive colon and no control characters.
bool IsSafeListName(std::string_view name);

}  // namespace update
