#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace update {

// Test knobs of WaitGameClosed: the running-process lookup and the pause between two looks
// (empty: the real ones).
void SetProcessLookupForTesting(std::function<bool(std::string_view)> lookup);
void SetGameWaitPauseForTesting(std::function<void(std::chrono::milliseconds)> pause);

}  // namespace update
