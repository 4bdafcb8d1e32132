#pragma once

// Reading an archive's file table (versions 2.1, 2.2 and 2.3) into memory. Every function reports
// failure by a false result and, where the format names one, a text in LastPckError
// (engine_state.h). Bad input never makes the reader allocate more than the table's bytes can
// hold, crash or hang.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pck/format.h"
#include "pck/pck_stream.h"

namespace pck {

// The two table keys for a key record: KEY_1 / KEY_2 (the program-wide variables), or the
// record's Key1 / Key2 when its Level is 2 or more.
void GetPckKeys(const std::optional<ProtectKeyRec>& key, uint32_t& key1, uint32_t& key2);

// Full form: reads the table of `fname` (program path) with `key` (the record the archive was
// written with, or none). Fills `t` (table order, duplicates removed: a later record replaces the
// earlier one at its index), `d`, the keys it was read with and, when one is found, the protection
// trailer (left as it was otherwise). Sets LastTableOffset, DuplicateCount, WastedBytes,
// HeaderArchiveSize and EntrySize. False when the file is missing or the table is unreadable.
// A file that exists but cannot be opened raises platform::Error.
bool ReadFileTable(std::string_view fname, atableentry& t, NameDictionary& d, uint32_t& key1,
                   uint32_t& key2, TrailerBytes& pck_tail, const std::optional<ProtectKeyRec>& key);

// The same through an open stream (a caller that holds the archive exclusively reads its table
// under that lock).
bool ReadFileTable(TPckStream& f, atableentry& t, NameDictionary& d, uint32_t& key1, uint32_t& key2,
                   TrailerBytes& pck_tail, const std::optional<ProtectKeyRec>& key);

// Short form: the entries only.
bool ReadFileTable(std::string_view fname, atableentry& t, const std::optional<ProtectKeyRec>& key);

// Header readers. On success the stream stands at the table offset.
// Versions 2.1/2.2: the entry count, table offset, keys and (with a key record and a non-null
// `trailer`) the protection trailer.
bool ReadPckOldHeader(TPckStream& f, const std::optional<ProtectKeyRec>& key, uint32_t& count,
                      uint64_t& table_offset, uint32_t& key1, uint32_t& key2,
                      TrailerBytes* trailer);
// Version 2.3: the entry count.
bool ReadPckHeader(TPckStream& f, uint32_t& count);

// Reads `count` stored entries from the stream's position with the two keys into `t` and `d`.
bool ReadEntries(TPckStream& f, uint32_t count, uint32_t key1, uint32_t key2, atableentry& t,
                 NameDictionary& d);

// Decodes one stored record (zlib-compressed or raw) of an archive of `version`. Raises
// platform::Error on data that do not inflate to a whole record. `fileName` is left empty.
fileTableEntry DecodeEntry(uint32_t version, const uint8_t* data, size_t len, bool compressed);

// The dictionary key of a stored path: its code page 936 bytes decoded and lower-cased.
std::string EntryKey(std::string_view cp936_path);

}  // namespace pck
