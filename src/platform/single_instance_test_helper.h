#pragma once

#include <string>

namespace platform {

// Test knob: the folder for the single-copy guard's lock and socket (default, or empty: the user's
// runtime folder). Windows names its mutex and pipe in the system's namespace and ignores it.
void SetRuntimeDirForTesting(const std::string& dir);

// Test knob: the folder in which the guard's fallback folder "launcher-<uid>" is made ("/tmp";
// empty restores it).
void SetTmpBaseForTesting(const std::string& dir);

}  // namespace platform
