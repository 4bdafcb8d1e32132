#pragma once

#include <string>

namespace verify {

// What the main window's creation does for every front end: LauncherDir, the launcher.ini
// options, the server list, the archive templates, the protection state, the welcome line and the
// version line. False when no update server is configured (the message has been shown and the
// program ends).
bool StartLauncher(const std::string& launcher_dir);

// The first activation's test of the client folder. False (after the two-line message) when
// LauncherDir + "element\" is missing: the program ends before any request.
bool CheckClientFolder();

}  // namespace verify
