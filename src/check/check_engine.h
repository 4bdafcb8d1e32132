#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/run_texts.h"
#include "pck/stream.h"
#include "shell/ui.h"

namespace verify {

// The check engine's program-wide state.
struct CheckState {
  // Where a stopped run may continue: the index of the last list line fully handled by the
  // latest run; 0 after a run that went through the whole list. Kept in memory only.
  std::atomic<uint32_t> CheckResumeIndex{0};
  // The list CheckResumeIndex belongs to (ResumeListIdentity); another list starts at line 0.
  // Touched only by the check engine's run and its starter.
  std::string CheckResumeList;
  // Set when an archive cannot be opened; the run stops at once. Cleared when a run starts.
  std::atomic<bool> ArchiveOpenFailed{false};
};

CheckState& Checks();

// Puts the check engine's state back to its start.
void ResetCheckState();

// One name=value line (ending in '\n') per value ResetCheckState resets, prefixed with "verify.".
std::string DescribeCheckState();

// The two guild icon files that the guild icon refresh owns.
inline constexpr const char* kGuildIconDds = "surfaces\\iconset\\iconlist_guild.dds";
inline constexpr const char* kGuildIconTxt = "surfaces\\iconset\\iconlist_guild.txt";

enum class RunResult {
  kNotStarted,  // the starter refused (no version document, no list, empty list)
  kStopped,     // stopped by the user, a declined retry or an archive that cannot be opened
  kIncomplete,  // went through the list, but the outcome holds a failure (a line abandoned, a
                // table or launcher.ini not written)
  kCompleted,   // nothing failed and Version was written
};

class RunOutcome;
class CheckReporter;
struct CheckRunConfig;

// Starts the check engine on `list` (name=MD5 lines) and waits for it on the main thread,
// pumping pending work. `handpath` (ending in a backslash) supplies the files in a manual
// install; empty: files are downloaded from the selected update server. The run reports into
// `outcome`, the command's; a run that completes commits it (Version := LatestVersion) before it
// shows `final_msg`.
RunResult RunCheckEngine(const std::string& final_msg, const std::vector<std::string>* list,
                         const std::string& handpath, RunOutcome& outcome);
// The same given the run's configuration (ReadCheckRunConfig) and the reporter that shows it.
RunResult RunCheckEngine(CheckRunConfig config, CheckReporter& reporter, RunOutcome& outcome);
// The same with an outcome of its own.
RunResult RunCheckEngine(const std::string& final_msg, const std::vector<std::string>* list,
                         const std::string& handpath);

// Which list a resume index belongs to: the caller (by its final message) and the list's digest.
std::string ResumeListIdentity(const std::string& final_msg, const std::vector<std::string>& list);

// Compaction is attempted when an archive's unused space reaches this many bytes.
inline constexpr uint64_t COMPACT_THRESHOLD = 26214400;

// How many threads hash the coming lines' files ahead of the engine (0: none): one per processor,
// unless the test library set another count (SetHashAheadWorkers, check_engine_test_helper.h).
int HashAheadWorkers();
namespace hash_ahead {
extern std::atomic<int> g_worker_count;  // negative: one per processor (always, in the programs)
}  // namespace hash_ahead

// Whether one more worker hashes only what needs no large inflation (by default; not once tests
// set the count): a worker waiting for its inflation step or for the engine to queue more leaves
// its processor to that one instead of idle, while the large entries' inflation budget is still
// shared by one worker per processor only.
bool HashAheadLightWorker();

}  // namespace verify
