#pragma once

// Test seams of the file layer (file_ops.h, file_stream.h), for tests only.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Fail or crash at file operation N -------------------------------------------------------
//
// Counted operations, across all files: FileStream::Write and CopyRangeTo (a write), Flush,
// SetSize, opening with OpenMode::kCreate (a resize to nothing), RenameReplace, RenameNoReplace,
// DeleteFile, and each of WriteFileAtomically's write, sync and rename. Reads and opens for
// reading are not counted and never fail.
//
// kFail: operation N fails as the system would report it (short write, platform::Error, false)
// and every later one succeeds, so the code's own clean-up runs.
//
// kCrash: from operation N on every counted operation and every open for writing fails: the
// process is dead. The test then calls RollBackToLastSync, which leaves the files as the disk
// would hold them after power came back:
//   - a file's content and size are as of its last Flush (or as before the seam was armed, if it
//     was not flushed since); a write, resize or truncation since then is undone;
//   - a file created (kCreate on a missing file) and never flushed is gone, as leveldb's
//     FaultInjectionTestEnv drops files created after the last sync of their folder;
//   - renames and deletes that completed are kept: the file layer syncs the folder after every
//     rename, and the file systems it runs on commit name changes in order. A renamed file keeps
//     its unsynced state under the new name (a rename does not sync the file's data).
// Only files changed while the seam was armed are tracked; the old bytes of every region written
// since the last sync are kept in memory, so sweeps use small files (a sparse archive is fine as
// long as no large extent of it is overwritten or cut).
//
// Off (the default), each hook costs one relaxed atomic load.
enum class FaultKind { kFail, kCrash };

// Arms the seam: the `n`th counted operation from now (1 = the next one) fails or crashes.
// Forgets what an earlier arming tracked.
void InjectFaultAt(int64_t n, FaultKind kind);
// True once the armed operation was reached (the fault happened).
bool FaultReached();
// After a crash: puts every tracked file back as of its last sync (see above), then disarms.
// After a failure, or when the fault was not reached: just disarms.
void RollBackToLastSync();
// Disarms without rolling back.
void ClearInjectedFaults();

// Runs `run` with a fault at operation 1, 2, ... until a run completes without reaching it;
// after each run (and the roll-back, for kCrash) calls `check(n, reached)`. Stops early when a
// check has recorded a fatal failure. The number of runs. `limit` bounds runaway loops.
template <typename Run, typename Check>
int64_t SweepFaults(FaultKind kind, Run run, Check check, int64_t limit = 10000) {
  int64_t n = 1;
  for (; n <= limit; ++n) {
    InjectFaultAt(n, kind);
    run();
    const bool reached = FaultReached();
    RollBackToLastSync();
    if (!check(n, reached) || !reached) break;
  }
  return n;
}

// ---- Older countdowns (still used by tests) --------------------------------------------------

// After `operations` more successful RenameReplace, RenameNoReplace or DeleteFile calls, every
// such call fails (false, nothing changed) until the countdown is reset with a negative value.
// Process-wide. With nothing else done after the failure, the files stand as a kill at that
// point would leave them.
void SetFileOperationFailureCountdown(int64_t operations);

// ---- For the implementations -----------------------------------------------------------------

// True when the rename/delete countdown says this rename or delete must fail.
bool InjectedOperationFailure();
// True when the write countdown (SetWriteFailureCountdown in file_stream.h) says this write must
// fail.
bool InjectedWriteFailure();

namespace fault {

extern std::atomic<bool> g_armed;
// Whether any fault seam is armed; the hooks below are called only when it is.
inline bool Armed() { return g_armed.load(std::memory_order_relaxed); }

// Each counts one operation, returns false when it must fail, and otherwise records what a
// roll-back needs (before the operation changes anything). Paths are program paths.
bool BeforeWrite(const std::string& path, int64_t position, int64_t count);
bool BeforeResize(const std::string& path, int64_t size);
bool BeforeFlush(const std::string& path);
bool BeforeCreate(std::string_view path);  // OpenMode::kCreate
bool BeforeRename(std::string_view from, std::string_view to);
bool BeforeDelete(std::string_view path);
// Not counted: false when the process is dead (opening for writing, WriteFileAtomically's steps
// other than the counted ones).
bool Alive();
// Counted, without tracking (WriteFileAtomically's steps on its own temporary file).
bool CountOperation();

}  // namespace fault

}  // namespace platform
