#pragma once

#include <cstdint>

#include "update/update_texts.h"

namespace update {

// A download smaller than this is not a launcher.
inline constexpr int64_t kMinLauncherSize = 1000000;

// The launcher build installed in the client folder: this program's own build, or the one the
// last self-update installed (Options/LauncherBuild), whichever is higher. The terminal front end
// installs the window launcher without being replaced itself, so it must not fetch the same
// build again on every run.
int InstalledLauncherBuild();

// Whether the update run should replace the launcher now. With a signed.ini in use: when it binds
// this platform's launcher file at a build above InstalledLauncherBuild() (never a lower or the
// same one, whatever LauncherVer says). Otherwise: when LauncherVer is above it and a trusted key
// exists to verify the download; without one the log says once per program run that a newer
// launcher is published and cannot be verified, and the answer is false (the run goes on).
bool LauncherUpdateWanted();

enum class SelfUpdateResult {
  kFailed,     // reported in the log; the old launcher is in place
  kRestarted,  // the new launcher was started and the program is ending
  kInstalled,  // installed for the next start; the caller goes on
};

// Fetches the published launcher and installs it only when it is verified: with a signed.ini in
// use, its SHA-256 must be the one bound for its build (and that build is recorded in
// Options/LauncherBuild); otherwise its signature file (".sig") must verify with a trusted key
// (TrustedSigningKeys()) and LauncherVer is recorded. An unverified download never stays on disk.
// With `restart` it starts the new launcher and ends this program
// (the window launcher replaces itself: the running file is renamed to its name + ".old"). Without
// `restart` the installed launcher file is replaced and the caller goes on. A failed move of the
// new file puts the old one back.
SelfUpdateResult SelfUpdate(bool restart);

// Start-up clean-up: the ".old" file left by a self-update is deleted after 1000 ms.
void StartupCleanup();

}  // namespace update
