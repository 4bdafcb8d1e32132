#pragma once

// Test seams of the file layer (file_ops.h, file_stream.h), for tests only: built into the test
// library, they reach the file layer through its one hook (file_fault_hook.h), which stays null
// in the programs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Fail or crash at file operation N -------------------------------------------------------
//
// Counted operations, across all files: FileStream::Write and CopyRangeTo (a write), Flush,
// SetSize, opening with OpenMode::kCreate (a resize to nothing), RenameReplace, RenameNoReplace,
// DeleteFile, SyncFileSystemOf (a sync of every file), and each of WriteFileAtomically's write,
// sync and rename. Reads and opens for
// reading are not counted and never fail.
//
// kFail: operation N fails as the system would report it (short write, platform::Error, false)
// and every later one succeeds, so the code's own clean-up runs.
//
// kCrash: from operation N on every counted operation and every open for writing fails: the
// process is dead. The test then calls RollBackToLastSync with what the disk lost:
//   - kNothing: the process was killed and the system went on; every completed operation stays.
//   - kEverything: power was lost. Every file is as the disk held it after its last sync:
//     its content and size as of its last Flush (or as before the seam was armed, if it was not
//     flushed since), every write, resize or truncation since then undone; a file created
//     (kCreate on a missing file) and never flushed is gone, as leveldb's FaultInjectionTestEnv
//     drops files created after the last sync of their folder.
//   - kOneFile: only the file UnsyncedFiles()[file] lost its unsynced changes, as above; the
//     others kept theirs. The system writes files back in any order: a change that was meant to
//     reach the disk only after another file's sync may be there while that file's is not.
// Renames and deletes that completed are kept in every case: the file layer syncs the folder
// after every rename, and the file systems it runs on commit name changes in order. A renamed
// file keeps its unsynced changes under the new name (a rename does not sync the file's data).
// A file keeps all of its unsynced writes or none: torn writes within one file are not modelled.
// Only files changed while the seam was armed are tracked; the old bytes of every region written
// since the last sync are kept in memory, so sweeps use small files (a sparse archive is fine as
// long as no large extent of it is overwritten or cut). WriteFileAtomically's temporary file is
// not tracked (it is synced before its rename).
//
// While armed, the file layer makes no real syncs (the seam stands for the disk), which keeps
// sweeps fast; a check may arm it at an operation never reached for the same reason. Off (the
// default), each hook costs a call that counts nothing.
enum class FaultKind { kFail, kCrash };

struct Loss {
  enum What { kNothing, kEverything, kOneFile } what = kEverything;
  size_t file = 0;  // kOneFile: an index into UnsyncedFiles()
};

// Arms the seam: the `n`th counted operation from now (1 = the next one) fails or crashes.
// Forgets what an earlier arming tracked.
void InjectFaultAt(int64_t n, FaultKind kind);
// Moves an armed fault to the next counted operation: a crash right after what has run so far.
void InjectFaultAtNextOperation();
// True once the armed operation was reached (the fault happened).
bool FaultReached();
// The files that have changes not synced since the seam was armed (native paths, sorted).
std::vector<std::string> UnsyncedFiles();
// After a crash: puts the files back as the disk holds them after `loss` (see above), then
// disarms. After a failure, or when the fault was not reached: just disarms.
void RollBackToLastSync(Loss loss = {});
// Disarms without rolling back.
void ClearInjectedFaults();

// The sweep: for n = 1, 2, ... calls `setup`, arms a fault at operation n, calls `run`, rolls
// back and calls `check(trace)` (`trace` says where the fault was and what the disk lost). For
// kCrash each n is run once per loss: nothing, everything, and, when more than one file has
// unsynced changes, each such file alone. Ends after the first run that did not reach its fault,
// or when `check` returns false (a test stops at its first failing case). The number of runs;
// `limit` bounds an operation that never ends.
template <typename Setup, typename Run, typename Check>
int64_t SweepFaults(FaultKind kind, Setup setup, Run run, Check check, int64_t limit = 5000) {
  int64_t runs = 0;
  for (int64_t n = 1; n <= limit; ++n) {
    size_t variants = 1;
    for (size_t v = 0; v < variants; ++v) {
      setup();
      InjectFaultAt(n, kind);
      run();
      ++runs;
      const bool reached = FaultReached();
      std::string trace =
          (kind == FaultKind::kFail ? "failure at operation " : "crash at operation ") +
          std::to_string(n);
      Loss loss;
      if (kind == FaultKind::kCrash && reached) {
        const std::vector<std::string> files = UnsyncedFiles();
        // Without unsynced changes every loss leaves the same files.
        if (v == 0) variants = files.empty() ? 1 : 2 + (files.size() > 1 ? files.size() : 0);
        loss.what = v == 0 ? Loss::kNothing : v == 1 ? Loss::kEverything : Loss::kOneFile;
        loss.file = v >= 2 ? v - 2 : 0;
        // A run that changed other files than the first (it should not): power lost for all.
        if (loss.file >= files.size()) loss = Loss{};
        trace += loss.what == Loss::kNothing ? ", the process killed"
                 : loss.what == Loss::kEverything
                     ? ", power lost"
                     : ", power lost, only " + files[loss.file] + " lost its changes";
      }
      RollBackToLastSync(loss);
      if (!check(trace) || !reached) return runs;
    }
  }
  return runs;
}

// ---- Renames waiting for their folder's sync ------------------------------------------------
//
// From WatchFolderSyncs on, every folder that RenameReplaceUnsynced renamed a file into and that
// SyncFolder has not synced since (native paths, without a trailing separator, sorted).
void WatchFolderSyncs();
std::vector<std::string> FoldersAwaitingSync();
// While `fail` is true, every SyncFolder fails (as a disk that reports an error); WatchFolderSyncs
// ends it.
void FailFolderSyncs(bool fail);

// ---- Older countdowns (still used by tests) --------------------------------------------------

// After `operations` more successful RenameReplace, RenameNoReplace or DeleteFile calls, every
// such call fails (false, nothing changed) until the countdown is reset with a negative value.
// Process-wide. With nothing else done after the failure, the files stand as a kill at that
// point would leave them.
void SetFileOperationFailureCountdown(int64_t operations);

// After `writes` more successful FileStream::Write calls, every Write fails (returns 0) until
// the countdown is reset with a negative value. Process-wide.
void SetWriteFailureCountdown(int64_t writes);

}  // namespace platform
