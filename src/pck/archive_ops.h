#pragma once

// Whole-archive operations: creating an empty archive, re-keying, the ".fileTable" side file,
// adding files from a folder, compaction, and the archive's size.
//
// The forms named as in the rest of the launcher (CreateEmptyPck, RekeyArchive, AddFiles) use
// the program-wide protection state (ProtectRec, OldProtectRec, ProtectPassword in
// engine_state.h) and, where they need it, what the launcher tells the engine in EngineOptions;
// update/engine_options.h has the forms that fill those options from the launcher's state. The
// *With / *At forms take everything as arguments (pcktool, tests).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pck/engine_options.h"
#include "pck/format.h"
#include "pck/pck_stream.h"
#include "pck/reporter.h"

namespace pck {

// ---- Empty archive ---------------------------------------------------------------------------

// Creates options.launcher_dir + "element\" + name + ".pck" (and its folders) as an empty
// archive with ProtectRec and a trailer for ProtectPassword. Sets LastTableOffset to 12 and, when
// the record's Level is 2 or more, KEY_1/KEY_2. Traces that it does so to options.reporter (when
// set). Raises platform::Error.
bool CreateEmptyPck(std::string_view name, const EngineOptions& options);
// The same at a given path with a given record (or none: a 292-byte unprotected archive).
bool CreateEmptyPckAt(std::string_view path, const std::optional<ProtectKeyRec>& key,
                      std::string_view password);

// ---- Re-keying -------------------------------------------------------------------------------

// Rewrites the table and tail of `path` from the old keys to the new keys under ProtectRec. Reads
// with OldProtectRec (and keeps the archive's trailer) when options.protect_level is above 0,
// otherwise without a key record (and builds a new trailer). File data stay where they are. False
// when the table cannot be read (the archive is then untouched) or cannot be written. Raises
// platform::Error when the archive cannot be opened.
bool RekeyArchive(std::string_view path, uint32_t old_key1, uint32_t old_key2, uint32_t new_key1,
                  uint32_t new_key2, const EngineOptions& options);
// Reads with `from` (none: unprotected), writes with `to` (none: unprotected). The trailer is
// kept when `from` is a record, built anew for `to` when `from` is none.
bool RekeyArchiveWith(std::string_view path, const std::optional<ProtectKeyRec>& from,
                      const std::optional<ProtectKeyRec>& to, std::string_view password);

// ---- Side file -------------------------------------------------------------------------------

// The side file of an archive: its path without the last four characters (".pck") +
// ".fileTable".
std::string SideFilePath(std::string_view archive_path);

// Copies the archive's bytes from `table_offset` to its end into the hidden side file, behind a
// 20-byte header, and flushes it to disk before returning. Raises platform::Error.
bool SaveFileTable(std::string_view side_path, std::string_view archive_path,
                   uint32_t header_archive_size, uint64_t table_offset);
// The same from an open archive (a writer that holds it exclusively).
bool SaveFileTable(std::string_view side_path, TPckStream& archive, uint32_t header_archive_size,
                   uint64_t table_offset);
// Cuts the archive at the saved table offset, copies the saved bytes back and restores the
// recorded size (a 2.3 archive gets its 64-bit size back). False when either file is missing or
// the side file is malformed; raises platform::Error on I/O failures.
bool RestoreFileTable(std::string_view archive_path, std::string_view side_path);
// The same into an archive opened for writing (the caller keeps its lock).
bool RestoreFileTable(TPckStream& archive, std::string_view side_path);
// True when the archive's bytes from the side file's table offset on are exactly the bytes the
// side file holds, so that putting it back would change nothing (the side file is stale). False
// also when the side file is malformed. Raises platform::Error on I/O failures.
bool SideFileMatchesArchive(TPckStream& archive, std::string_view side_path);

// ---- Adding files ----------------------------------------------------------------------------

// Adds or replaces `files` (relative to `folder`, backslashes) in the archive at `archive_path`,
// each compressed at level 9 unless that is not shorter; stored under the matching item of
// `names` when it is given and not empty. Reports progress to `reporter` with ShowPckProgress and
// per-file failures as the error line "AddFiles: " + text, going on with the next file. A file
// whose copy fails part way leaves no entry pointing at missing data (a replaced entry keeps its
// old data). The table is guarded by the side file while it is rewritten. 0 when done, 3 when the
// table cannot be read, 1 when the archive could not be opened or its table could not be written
// (the error line "Add."
// + text; the old table is then put back from the side file).
int AddFiles(std::string_view archive_path, std::string_view folder,
             const std::vector<std::string>& files, const std::vector<std::string>& names,
             EngineReporter& reporter = SilentReporter());
// The same with a given key record; `failed_files` (optional) receives the number of files that
// could not be added.
int AddFilesWith(std::string_view archive_path, std::string_view folder,
                 const std::vector<std::string>& files, const std::vector<std::string>& names,
                 const std::optional<ProtectKeyRec>& key, int* failed_files = nullptr,
                 EngineReporter& reporter = SilentReporter());

// Shows `p` as progress and status text to `reporter`.
void ShowPckProgress(const PckProgr& p, EngineReporter& reporter);

// ---- Compaction ------------------------------------------------------------------------------

// Compacts the archive at `path` (.pck): every entry kept in table order, data packed from
// offset 12 without gaps, the table written with the same key record and trailer it was read with
// (so protection is kept). A replace that a kill cut off is finished first; then the archive is
// held exclusively (false when another writer holds it) from before its table is read until the
// replace marker is down, leftover "-defrag" files of an unfinished copy are removed, and the copy
// is built as path + "-defrag.pck" (+ "-defrag.pkx"), flushed, and only then replaces the
// original (WriteReplaceMarker, FinishArchiveReplace in archive_replace.h). Progress goes to
// `reporter` every 500 ms. False when the table cannot be read, is empty, or the copy fails (the
// original is then intact), and when the replace fails part way (the next open of the archive
// finishes it); LastPckError then says why. Reads and writes the table through the *With forms:
// nothing else of the engine state changes.
bool DefragPCK(std::string_view path, const std::optional<ProtectKeyRec>& key = std::nullopt,
               EngineReporter& reporter = SilentReporter());

// ---- Size ------------------------------------------------------------------------------------

// The archive's logical size (.pck plus .pkx when the .pck has reached the boundary).
int64_t GetPckSize(std::string_view path);

// The protection level the archive at `path` carries, as its protection trailer (its last 630
// bytes) records it; 0 when it has no trailer this program writes, is missing or cannot be read.
int ArchiveProtectLevel(std::string_view path);

}  // namespace pck
