#pragma once

// The guild icon set: the picture (PNG, stored as a DDS texture) and its index (text) that the
// game reads from surfaces.pck under surfaces\iconset\. The service's account site publishes the
// current version and both files; the update run and the guild icon button keep them current.

#include <cstdint>
#include <string>

namespace update {

// Working files in LauncherDir.
inline constexpr const char* kIconPng = "iconlist_guild.png";
inline constexpr const char* kIconTxt = "iconlist_guild.txt";
inline constexpr const char* kIconDds = "iconlist_guild.dds";
// Names inside the archive.
inline constexpr const char* kIconDdsEntry = "surfaces\\iconset\\iconlist_guild.dds";
inline constexpr const char* kIconTxtEntry = "surfaces\\iconset\\iconlist_guild.txt";
inline constexpr const char* kIconArchive = "surfaces";

// The endpoint's path under the GuildIconUrl setting (scheme and host).
inline constexpr const char* kGuildIconPath = "/klan/getfile.php";

// Size limits of a valid download.
inline constexpr int64_t kMinIconPngSize = 100;
inline constexpr int64_t kMinIconTxtSize = 18;
inline constexpr int64_t kMinIconDdsSize = 1152;
// A picture smaller than this both ways is refused.
inline constexpr uint32_t kMinIconSide = 16;

// The endpoint URL without a query: the GuildIconUrl setting (a host, or scheme and host, a
// trailing slash allowed) + "/klan/getfile.php".
std::string GuildIconEndpoint();

// The icon version step of the update run. Asks the service for the icon version and refreshes
// the icons when it differs from GuildIconVer. True when the run goes on; false when it must end
// (the version could not be fetched, a download failed or a stop was requested). Without a
// GuildIconUrl the step only says so in the log and the run goes on. A version text
// that is not a number raises platform::Error out of this function on purpose: the update run
// turns it into its general error box.
bool GuildIconStep();

// Downloads the picture and the index into LauncherDir and installs them as version `n`. False
// when a transfer failed or was stopped; true otherwise, also when the user cancelled while the
// game runs or the installation failed (GuildIconVer then stays as it was). Without a
// GuildIconUrl nothing is fetched: said in the log, false.
bool RefreshGuildIcons(int n);

// Checks the downloaded files, converts the picture to a DDS texture, stores texture and index
// into surfaces.pck (creating the archive when missing), deletes the working files and records
// `n` as GuildIconVer in launcher.ini. False on any failure, reported in red in the log.
bool InstallGuildIcons(int n);

// The guild icon button: asks first, then refreshes the installed version with the action buttons
// disabled, and in every case enables them again and shows the version line. Raises nothing.
void RefreshKlanButClick();

}  // namespace update
