#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/archive_templates.h"

namespace update {

// The update subsystem's program-wide state (the transport's is net::Transport()). Set up at
// start-up; the test knobs are set through the *_test_helper.h headers.
struct UpdateState {
  // The client's archives in matching order (the first entry whose prefix fits a path wins).
  // Filled by InitArchiveTemplates; constant after it (a check run keeps its open archives).
  std::vector<PckTemplate> ArchiveTemplates;

  // How long an unattended run waits for the game to end (SetUnattendedGameWait); nothing: ask.
  std::optional<std::chrono::seconds> GameWaitLimit;
  // The log has said that a published launcher cannot be verified (it says so once).
  bool UnverifiableLauncherNoted = false;
};

UpdateState& Updater();

// Puts the update subsystem back to its start: UpdateState, the accepted version document, the
// test knobs of self-update and the game launch, and the transport it drives
// (net::ResetTransportState).
void ResetUpdateState();

// One name=value line (ending in '\n') per value ResetUpdateState resets, names prefixed with
// "update.".
std::string DescribeUpdateState();

}  // namespace update
