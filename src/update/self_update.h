#pragma once

#include <cstdint>

namespace update {

// A download smaller than this is not a launcher.
inline constexpr int64_t kMinLauncherSize = 1000000;

// The launcher build installed in the client folder: this program's own build, or the one the
// last self-update installed (Options/LauncherBuild), whichever is higher. The terminal front end
// installs the window launcher without being replaced itself, so it must not fetch the same
// build again on every run.
int InstalledLauncherBuild();

enum class SelfUpdateResult {
  kFailed,     // reported in the log; the old launcher is in place
  kRestarted,  // the new launcher was started and the program is ending
  kInstalled,  // installed for the next start; the caller goes on
};

// Fetches the published launcher and its signature, installs it only when a signature verifies
// with a trusted key (TrustedSigningKeys()), and with `restart` starts it and ends this program
// (the window launcher replaces itself: the running file is renamed to its name + ".old"). Without
// `restart` the installed launcher file is replaced and the caller goes on. A failed move of the
// new file puts the old one back.
SelfUpdateResult SelfUpdate(bool restart);

// Start-up clean-up: the ".old" file left by a self-update is deleted after 1000 ms.
void StartupCleanup();

}  // namespace update
