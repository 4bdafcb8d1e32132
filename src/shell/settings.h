#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/settings_table.h"

namespace shell {

class IniFile;

inline constexpr const char* kSettingsFile = "launcher.ini";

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

// The same by the settings table's entry, with its default (numbered keys take their number `n`).
// Values are returned as stored: a reader that keeps a key in its range says so with Clamp.
int32_t ReadSetting(const IntegerSetting& s);
// For a key whose default the reader computes.
int32_t ReadSetting(const IntegerSetting& s, int32_t computed_default);
std::string ReadSetting(const TextSetting& s);
std::string ReadSetting(const TextSetting& s, std::string_view computed_default);
std::string ReadSetting(const TextSetting& s, int n);
// From a file already read (the start-up read takes every key from one reading).
int32_t ReadSetting(const IniFile& ini, const IntegerSetting& s);
std::string ReadSetting(const IniFile& ini, const TextSetting& s);
void WriteSetting(const IntegerSetting& s, int32_t value);
void WriteSetting(const TextSetting& s, std::string_view value);
// The key of entry `s`; of a numbered one, with its number `n`.
std::string SettingKey(const Setting& s, int n = 0);

// The start-up read of the Options keys into App(), in the documented order; with Debug exactly 1
// the debug flag is set and launcher.log is deleted. Returns the problems found in the values, each
// a message for the log panel (a Version outside 0..kMaxInstalledVersion is taken as 0).
std::vector<std::string> ReadStartupOptions();

// Settings that stand in for built-in values (defaults in the settings table).
std::string RunnerSetting();             // Options/Runner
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
