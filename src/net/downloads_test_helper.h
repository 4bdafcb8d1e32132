#pragma once

#include <chrono>

namespace net {

// Test knobs of the text downloads (text_pauses.h; reset by ResetTransportState): DownloadText's
// watchdog (5000 ms) and the pause after a failed TDownloadIFileNewThread (1000 ms).
void SetTextWatchdogForTesting(std::chrono::milliseconds period);
void SetTextErrorPauseForTesting(std::chrono::milliseconds pause);

}  // namespace net
