#pragma once

// Replacing an archive (its .pck file and .pkx continuation) by a finished copy so that a kill at
// any point leaves one whole archive. The copy lies beside it as path + "-defrag.pck" (and
// "-defrag.pkx" when it reaches the boundary). Two renames cannot replace a pair at once, so a
// marker written and synced before them records the decision; until the marker is gone, the
// replace is finished (rolled forward) on the next open of the archive.

#include <string>
#include <string_view>

namespace pck {

// The copy's .pck file for the archive at `path` (its .pkx: the same without ".pck" + ".pkx").
std::string CopyPathFor(std::string_view path);
// The marker of a replace in progress, and the name it is written under before it is renamed.
std::string ReplaceMarkerPath(std::string_view path);
std::string ReplaceMarkerTempPath(std::string_view path);

// Replaces the archive at `path` by its finished copy, which must be complete and on disk: writes
// and syncs the marker, then FinishArchiveReplace. Neither copy file is deleted from here on.
// Raises platform::Error when a step fails; the marker then stays and the next open completes
// the replace.
void ReplaceArchive(std::string_view path);
// The first half of ReplaceArchive: the marker, written whole and synced under a temporary name
// and then renamed into place, so that one that exists is always complete. Raises
// platform::Error when it cannot be written (nothing is decided then: no marker exists).
void WriteReplaceMarker(std::string_view path);

// Completes the replace that a marker beside `path` records: the copy's .pkx is renamed over the
// archive's (or, when the copy has none, the archive's .pkx is deleted), the copy's .pck is
// renamed over the archive's, and the marker goes last. Steps done already are skipped, so it may
// be repeated after a kill at any point. False when there is no marker; raises platform::Error
// when a step fails (the marker stays) or the marker is not one this program writes.
bool FinishArchiveReplace(std::string_view path);

// Removes what operations cut off by a kill leave beside the archive at `path`: the temporary
// names of its side file (".fileTable.tmp") and of the replace marker ("-defrag.swap.tmp"), which
// are never whole and never needed, and an unfinished compaction copy ("-defrag.pck",
// "-defrag.pkx"). The copy goes only when no replace is in progress (no marker) and
// `archive_reads` says the archive's own table reads: otherwise the copy may be the only good
// copy of the data, and it stays. Called by a writer that holds the archive (exclusively), after
// FinishArchiveReplace; failures to delete are ignored (the next open tries again).
void ClearLeftovers(std::string_view path, bool archive_reads);

}  // namespace pck
