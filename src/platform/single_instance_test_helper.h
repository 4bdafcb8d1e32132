#pragma once

#include <string>

namespace platform {

// Test knob: the folder in which the guard's fallback folder "launcher-<uid>" is made ("/tmp";
// empty restores it).
void SetTmpBaseForTesting(const std::string& dir);

}  // namespace platform
