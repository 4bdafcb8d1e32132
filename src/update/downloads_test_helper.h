#pragma once

#include <chrono>

namespace update {

// Test knobs of the text downloads (Updater(), reset by ResetUpdateState): DownloadText's watchdog
// (5000 ms) and the pause after a failed TDownloadIFileNewThread (1000 ms).
void SetTextWatchdogForTesting(std::chrono::milliseconds period);
void SetTextErrorPauseForTesting(std::chrono::milliseconds pause);

}  // namespace update
