#pragma once

#include <string>

namespace update {

// Test knob: the file a restarting self-update takes for the running launcher (program path;
// empty: the running executable), so that a test never renames its own binary.
void SetRunningLauncherForTesting(const std::string& path);
// The file set above (the session's description; ResetUpdateState clears it).
const std::string& RunningLauncherForTesting();

}  // namespace update
