#pragma once

// Reading an archive's file table (versions 2.1, 2.2 and 2.3) into memory. ReadFileTableWith takes
// everything it needs as arguments and returns what it found; ReadFileTable, the form the rest of
// the launcher uses, copies that into the program-wide state (engine_state.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pck/format.h"
#include "pck/pck_stream.h"

namespace pck {

// A table key pair.
struct TableKeys {
  uint32_t key1 = KEY_1_DEFAULT;
  uint32_t key2 = KEY_2_DEFAULT;
};

// The pair a table is read and written with under `key`: `session` (the launcher's current pair),
// or the record's Key1 / Key2 when its Level is 2 or more.
TableKeys KeysFor(const std::optional<ProtectKeyRec>& key, TableKeys session);

// The same with the program-wide pair (Engine().KEY_1 / KEY_2).
void GetPckKeys(const std::optional<ProtectKeyRec>& key, uint32_t& key1, uint32_t& key2);

// What one table read found.
struct TableRead {
  bool ok = false;
  atableentry entries;  // table order, duplicates removed (a later record replaces the earlier)
  NameDictionary dictionary;
  bool keys_read = false;  // the header was read: key1 / key2 hold the pair the entries use
  uint32_t key1 = 0;
  uint32_t key2 = 0;
  TrailerBytes trailer;              // the protection trailer; empty when none was found
  uint64_t table_offset = 0;         // 0 on a failure before it is known
  int duplicate_count = 0;           // stored entries whose name was already present
  uint64_t wasted_bytes = 0;         // data-area bytes covered by no entry
  uint32_t header_archive_size = 0;  // recorded size used by the 2.1/2.2 reader; 0 otherwise
  int entry_size = 0;                // 272 (2.1/2.2) or 280 (2.3); 0 for an unknown version
  std::string error;                 // why the read failed, where the format names a reason
};

// Reads the table through `f` with `key` (the record the archive was written with, or none).
// Without a record of Level 2 or more the entries are read with `session`; a 2.3 tail's table
// offset is unmasked with `table_offset_key_23` (kTableOffsetKey23, whatever the session's pair
// is). Touches no engine state. Bad input never makes the reader allocate more than the table's
// bytes can hold, crash or hang.
TableRead ReadFileTableWith(TPckStream& f, const std::optional<ProtectKeyRec>& key,
                            TableKeys session, uint32_t table_offset_key_23);
// The same for `fname` (program path): not ok, without an error text, when the file is missing.
// A file that exists but cannot be opened raises platform::Error.
TableRead ReadFileTableWith(std::string_view fname, const std::optional<ProtectKeyRec>& key,
                            TableKeys session, uint32_t table_offset_key_23);

// The forms the rest of the launcher uses: ReadFileTableWith with the program-wide key pair and
// kTableOffsetKey23, its result copied into the caller's variables and Engine().
//
// Full form: reads the table of `fname` (program path) with `key`. Fills `t`, `d`, the keys it was
// read with and, when one is found, the protection trailer (left as it was otherwise). Sets
// LastTableOffset, DuplicateCount, WastedBytes, HeaderArchiveSize and EntrySize, and LastPckError
// when the failure has a text (it is not cleared at the start of a read). False when the file is
// missing or the table is unreadable. A file that exists but cannot be opened raises
// platform::Error.
bool ReadFileTable(std::string_view fname, atableentry& t, NameDictionary& d, uint32_t& key1,
                   uint32_t& key2, TrailerBytes& pck_tail, const std::optional<ProtectKeyRec>& key);

// The same through an open stream (a caller that holds the archive exclusively reads its table
// under that lock).
bool ReadFileTable(TPckStream& f, atableentry& t, NameDictionary& d, uint32_t& key1, uint32_t& key2,
                   TrailerBytes& pck_tail, const std::optional<ProtectKeyRec>& key);

// Short form: the entries only.
bool ReadFileTable(std::string_view fname, atableentry& t, const std::optional<ProtectKeyRec>& key);

// Decodes one stored record (zlib-compressed or raw) of an archive of `version`. Raises
// platform::Error on data that do not inflate to a whole record. `fileName` is left empty.
fileTableEntry DecodeEntry(uint32_t version, const uint8_t* data, size_t len, bool compressed);

// The dictionary key of a stored path: its code page 936 bytes decoded and lower-cased.
std::string EntryKey(std::string_view cp936_path);

}  // namespace pck
