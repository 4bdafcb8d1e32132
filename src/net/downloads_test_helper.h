#pragma once

#include <chrono>

namespace net {

// Test knobs of the text downloads (reset by ResetTransportState): DownloadText's watchdog
// (5000 ms) and the pause after a failed TDownloadIFileNewThread (1000 ms).
void SetTextWatchdogForTesting(std::chrono::milliseconds period);
void SetTextErrorPauseForTesting(std::chrono::milliseconds pause);
// The values in force (the session's description), and back to the defaults (ResetTransportState).
std::chrono::milliseconds TextWatchdogForTesting();
std::chrono::milliseconds TextErrorPauseForTesting();
void ResetTextWatchdogForTesting();
void ResetTextErrorPauseForTesting();

}  // namespace net
