#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace update {

// Test knobs of WaitGameClosed: the running-process lookup and the pause between two looks
// (empty: the real ones).
void SetProcessLookupForTesting(std::function<bool(std::string_view)> lookup);
void SetGameWaitPauseForTesting(std::function<void(std::chrono::milliseconds)> pause);
// Whether each is set (the session's description; ResetUpdateState clears both).
bool ProcessLookupSetForTesting();
bool GameWaitPauseSetForTesting();

// No game client runs, whatever runs on the machine: a test's update or check must not wait for
// the stand-in game another test program starts meanwhile.
inline void SetNoGameRunningForTesting() {
  SetProcessLookupForTesting([](std::string_view) { return false; });
}

}  // namespace update
