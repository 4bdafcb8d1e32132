#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

inline constexpr const char* kSettingsFile = "launcher.ini";
inline constexpr const char* kOptions = "Options";
inline constexpr const char* kUpdateServers = "UpdateServers";

// Writes one key of LauncherDir + launcher.ini, leaving the rest of the file as it was. The write
// is on disk when the call returns and never leaves a torn file. Raises platform::Error when the
// file cannot be written.
void WriteIniInteger(std::string_view section, std::string_view key, int32_t value);
void WriteIniString(std::string_view section, std::string_view key, std::string_view value);
// Writes several keys of one section in one replacement of the file: all of them are on disk
// when the call returns, or (it raises) none.
void WriteIniValues(std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& values);

// Reads one key of LauncherDir + launcher.ini (the file is read afresh).
int32_t ReadIniInteger(std::string_view section, std::string_view key, int32_t def);
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view def);

// The start-up read of the Options keys into App(), in the documented order; with Debug exactly 1
// the debug flag is set and launcher.log is deleted. Returns the problems found in the values, each
// a message for the log panel (a Version outside 0..kMaxInstalledVersion is taken as 0).
std::vector<std::string> ReadStartupOptions();

// The highest installed update number from which the next one can still be counted.
inline constexpr int32_t kMaxInstalledVersion = 2147483646;

// Settings that stand in for built-in values (each with its default beside it).
std::string RunnerSetting();             // Options/Runner, "wine"
std::string GuildIconUrlSetting();       // Options/GuildIconUrl
std::string RegisterUrlSetting();        // Options/RegisterUrl: the account site's host
std::string ForumUrlSetting();           // Options/ForumUrl: the web site's host
std::string LauncherPublicKeySetting();  // Options/LauncherPublicKey

// The value of `name` in App().VersionInfo: 0 when absent or empty, else the decimal value; a
// value that is not a whole number raises platform::Error.
int32_t VersionValue(std::string_view name);

// The text value of `name` in App().VersionInfo (empty when absent).
std::string VersionText(std::string_view name);

}  // namespace shell
