#pragma once

// Expanding entry data and downloaded zlib streams (RFC 1950).
//
// Entries of an archive are expanded in steps; the destination receives blocks of at most 65,535
// bytes (a step fills a few of them). Each step inflates on a pool thread under a watchdog
// (7,000 ms), one step at a time: when a step does not end in time, the caller's question is asked
// (AskThrough a reporter puts "Seems like thread with unpacking file has been hanged, skip this
// file?"; without a question the step is waited for); No waits another period, Yes cancels the
// step and the expansion fails with "Decompress error with timeout". An abandoned step keeps its
// own buffers and decompressor alive until it really ends; the archive stream is only read by the
// calling thread, so the caller may close it as soon as the call returns.
//
// An entry whose stored and expanded sizes are known and small enough (at most 64 MiB expanded,
// within a budget shared by all threads) is inflated whole, in one watched step, which is much
// faster; one that fails that way (damaged, or not the recorded size) is streamed through zlib as
// above, so errors and results are the same either way.
//
// Memory is bounded (about 1.5 MiB per streamed expansion, and 64 MiB for all whole ones at once)
// whatever the entry's size, except for ExtractEntry, whose result is the whole entry in memory
// (bounded by the entry's recorded size).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pck/format.h"
#include "pck/pck_stream.h"
#include "pck/reporter.h"
#include "pck/stream.h"

namespace pck {

using Md5Digest = std::array<uint8_t, 16>;

// Asked each time an unpacking step has not ended within the watchdog period: true gives the
// entry up, false waits another period. An empty one always waits.
using HungStepQuestion = std::function<bool()>;
// The engine's question put to `reporter` (which must outlive the expansions it is given to).
HungStepQuestion AskThrough(EngineReporter& reporter);

// ---- Archive entries -------------------------------------------------------------------------

// Writes the entry's file bytes to `dest` (expanded when stored compressed) and returns how many
// were written. Raises platform::Error on a short archive, on data that do not inflate, when the
// data expand to more than fileDataDecompressedSize bytes (the excess is never written), or when
// the user gives up on a hung step. A result shorter than fileDataDecompressedSize means the
// stored stream ended early (a valid but short zlib stream).
uint64_t WriteEntryTo(TPckStream& f, const fileTableEntry& e, Stream& dest,
                      const HungStepQuestion& skip_hung_step = {});

// The whole entry into `dest` (emptied first), positioned at 0 in every case. True when `dest`
// holds the file's bytes; false on any error.
bool ExtractEntry(TPckStream& f, const fileTableEntry& e, MemoryStream& dest,
                  const HungStepQuestion& skip_hung_step = {});

// MD5 (OpenSSL EVP) of the entry's file bytes, computed while expanding in 64 KiB blocks with the
// same watchdog, so a 2 GB entry needs no 2 GB of memory. Same result as hashing what
// ExtractEntry gives. `digest` holds the 16 raw bytes; false on any error (as ExtractEntry).
bool EntryMD5(TPckStream& f, const fileTableEntry& e, Md5Digest& digest,
              const HungStepQuestion& skip_hung_step = {});
// The same as 32 upper-case hexadecimal digits (the list-file form); empty on failure.
std::string EntryMD5Hex(TPckStream& f, const fileTableEntry& e,
                        const HungStepQuestion& skip_hung_step = {});

// Entries at most this large (stored and expanded) may be hashed together in one step.
inline constexpr uint64_t kBatchEntryLimit = uint64_t{1} << 20;
// A batch's stored bytes together stay within this: a step of a few tens of milliseconds at most,
// far below the watchdog period, and a few MiB of memory per worker.
inline constexpr uint64_t kBatchStoredLimit = uint64_t{4} << 20;
// True when `e` may go into EntriesMD5Hex's batch.
bool BatchableEntry(const fileTableEntry& e);

// The digests (32 upper-case hexadecimal digits) of several small compressed entries of one
// archive, each inflated whole and hashed, all in ONE step under the watchdog: handing a step to
// another thread costs more than inflating a small entry. An entry not done this way (not
// batchable, beyond kBatchStoredLimit, its bytes missing from the archive, damaged, or expanding
// to another size) gets an empty digest, and the caller takes EntryMD5Hex for it, which reports
// as it always did. When the step hangs, the question is asked as for any step; Yes gives the
// whole batch up (platform::Error).
std::vector<std::string> EntriesMD5Hex(TPckStream& f, const std::vector<fileTableEntry>& entries,
                                       const HungStepQuestion& skip_hung_step = {});

// Expands `c` stored bytes at the archive's position, appending to `dest` (the building block of
// WriteEntryTo; the archive's position afterwards is undefined). Raises platform::Error.
void ExpandStream(TPckStream& f, Stream& dest, uint64_t c,
                  const HungStepQuestion& skip_hung_step = {});

// ---- Downloaded bodies -----------------------------------------------------------------------

// Expands the zlib stream that starts at `source`'s position and appends it to `dest` in blocks of
// at most min(65,535, count) bytes. A count of 0 does nothing. No watchdog. Raises platform::Error
// on invalid or truncated data, or when more than `max_output` bytes would be produced. Bytes
// after the end of the zlib stream are ignored. Returns the number of bytes written.
uint64_t ExpandToStream(Stream& source, Stream& dest, uint64_t count,
                        uint64_t max_output = UINT64_MAX);

// The expanded length of the zlib stream at `source`'s position, or 0 when it is empty or not
// valid zlib data (errors are swallowed). The position is the same afterwards.
uint64_t GetUnzippedSize(Stream& source);

// ---- Digests ---------------------------------------------------------------------------------

// 32 upper-case hexadecimal digits.
std::string Md5Hex(const Md5Digest& digest);
// MD5 of a byte string.
Md5Digest Md5Of(std::string_view data);

}  // namespace pck
