#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/archive_templates.h"

namespace update {

// The update subsystem's program-wide state (its download results are Downloads()). Set up at
// start-up or by the transfers themselves; the test knobs are set through the *_test_helper.h
// headers.
struct UpdateState {
  // The client's archives in matching order (the first entry whose prefix fits a path wins).
  // Filled by InitArchiveTemplates; constant after it (a check run keeps its open archives).
  std::vector<PckTemplate> ArchiveTemplates;

  // The certificates the transfers trust (a PEM file); empty: the system's authorities. Read and
  // written under the http client's own lock (CaFile, SetCaFileForTesting).
  std::string CaFile;

  // The shared client's progress: the expected size of the current body, the last step shown (in
  // thousandths), and the latest position handed to the main thread with whether a hand-over is
  // still queued.
  std::atomic<int64_t> WorkExpected{0};
  std::atomic<int64_t> WorkShown{-1};
  std::atomic<int64_t> ProgressPosition{0};
  std::atomic<int64_t> ProgressMaximum{0};
  std::atomic<bool> ProgressQueued{false};

  // How long an unattended run waits for the game to end (SetUnattendedGameWait); nothing: ask.
  std::optional<std::chrono::seconds> GameWaitLimit;
  // The log has said that a published launcher cannot be verified (it says so once).
  bool UnverifiableLauncherNoted = false;
};

UpdateState& Updater();

// Puts the update subsystem back to its start: UpdateState, Downloads(), the accepted version
// document and the limits of the shared client IdHTTP() (its connection and cookies stay).
void ResetUpdateState();

// One name=value line (ending in '\n') per value ResetUpdateState resets, names prefixed with
// "update.".
std::string DescribeUpdateState();

}  // namespace update
