#pragma once

// Writing a file table and tail, the protection trailer, and the path field of new entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pck/format.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"

namespace pck {

// What a table write did.
struct TableWrite {
  bool ok = false;
  uint64_t table_offset = 0;  // where the real table starts (past the dummy entries)
  std::string error;          // why the write failed
};

// Cuts the archive at `table_offset`, writes (with a key record and a non-empty table) one to ten
// dummy entries, the stored entries in array order, and the tail with WritePckTail. The form
// follows the stream's Version: 2.1 and 2.2 archives get the 2.2 forms, 2.3 archives the 2.3 forms
// (280-byte records, 288-byte tail, 64-bit recorded size). Not ok on any error (a full disk, an
// offset or table position of 4 GiB or more in a 2.1/2.2 archive: that is checked before anything
// is cut), with the reason. Touches no engine state.
TableWrite WriteFileTableWith(TPckStream& f, const atableentry& t, uint64_t table_offset,
                              uint32_t key1, uint32_t key2, const std::optional<ProtectKeyRec>& key,
                              const TrailerBytes& pck_tail);

// The form the rest of the launcher uses: WriteFileTableWith, with `table_offset` set to where the
// real table starts and the reason of a failure in LastPckError.
bool WriteFileTable(TPckStream& f, const atableentry& t, uint64_t& table_offset, uint32_t key1,
                    uint32_t key2, const std::optional<ProtectKeyRec>& key,
                    const TrailerBytes& pck_tail);

// Writes the tail at the stream's position (just past the table) and patches the recorded size
// into the safe header; with a key record and a non-empty trailer also the padding and the
// trailer. Raises platform::Error on failure.
void WritePckTail(TPckStream& f, uint32_t count, uint32_t key1, uint64_t table_offset,
                  const std::optional<ProtectKeyRec>& key, const TrailerBytes& pck_tail);

// With a key record first sets `session` to KeysFor(key, session); then WritePckTail with
// session.key1. `session` holds the new pair even when the write raises.
void WritePckTailKeyedWith(TPckStream& f, uint32_t count, const std::optional<ProtectKeyRec>& key,
                           const TrailerBytes& pck_tail, uint64_t table_offset, TableKeys& session);
// The same with the program-wide pair (Engine().KEY_1 / KEY_2) as the session's.
void WritePckTailKeyed(TPckStream& f, uint32_t count, const std::optional<ProtectKeyRec>& key,
                       const TrailerBytes& pck_tail, uint64_t table_offset);

// The stored record bytes of one entry for an archive of `version`: zlib (default level) of the
// unpacked record when `compress`, else the unpacked record itself. Raises platform::Error for
// an offset of 4 GiB or more in a 2.1/2.2 record.
std::string EncodeEntry(uint32_t version, const fileTableEntry& e, bool compress);

// The 630-byte protection trailer for `key` and the protection password (UTF-8; hashed as code
// page 936 bytes).
TrailerBytes BuildPckTail(const ProtectKeyRec& key, std::string_view password);
// The protection level a trailer records (1 to kMaxProtectLevel), or 0 when the bytes are not a
// trailer that BuildPckTail made (wrong size, banner or guard words, or a level out of range).
// The level is held at kTrailerLevelOffset as Level + kTrailerLevelBias.
int TrailerProtectLevel(const uint8_t* trailer, size_t size);
inline constexpr size_t kTrailerLevelOffset = 349;
inline constexpr int kTrailerLevelBias = 15;

// The 260-byte path field for a UTF-8 path with backslashes: code page 936, at most 260 bytes,
// NUL-filled (a path of exactly 260 bytes has no terminator).
fcharname StrToPckName(std::string_view path);

}  // namespace pck
