#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

// Every key of launcher.ini, each declared once with its section, type, default and range. Readers
// and writers name a key by its entry here (shell/settings.h has the accessors); doc/settings.md
// describes each of them, and a test holds the two together.
namespace shell {

inline constexpr const char* kOptions = "Options";
inline constexpr const char* kUpdateServers = "UpdateServers";

// The highest installed update number from which the next one can still be counted.
inline constexpr int32_t kMaxInstalledVersion = 2147483646;

enum class SettingType { kInteger, kText };

// Who writes a key: the launcher itself, or only whoever ships or edits the file (the service, an
// operator, the player); the launcher then only reads it.
enum class SettingWriter { kReader, kLauncher };

struct Setting {
  std::string_view section;
  // For a numbered key the stem: the keys are stem + 1, stem + 2, ... (the server list).
  std::string_view key;
  SettingType type = SettingType::kInteger;
  SettingWriter writer = SettingWriter::kReader;
  bool numbered = false;
  // The reader supplies the default (it depends on other state); `integer_default` is then unused.
  bool computed_default = false;
  int32_t integer_default = 0;
  std::string_view text_default;
  // The values a reader takes; what it does with one outside the range is the reader's (see
  // doc/settings.md): a clamp, the first server, a start over at 0.
  int32_t min = std::numeric_limits<int32_t>::min();
  int32_t max = std::numeric_limits<int32_t>::max();
};

// An integer key. `Clamp` brings a value into the key's range.
struct IntegerSetting {
  Setting row;
  constexpr int32_t Clamp(int32_t v) const {
    return v < row.min ? row.min : v > row.max ? row.max : v;
  }
};

struct TextSetting {
  Setting row;
};

namespace setting {

constexpr IntegerSetting Integer(const char* section, std::string_view key, SettingWriter writer,
                                 int32_t def, int32_t min = std::numeric_limits<int32_t>::min(),
                                 int32_t max = std::numeric_limits<int32_t>::max()) {
  return {Setting{section, key, SettingType::kInteger, writer, false, false, def, {}, min, max}};
}

constexpr IntegerSetting ComputedInteger(const char* section, std::string_view key,
                                         SettingWriter writer) {
  IntegerSetting s = Integer(section, key, writer, 0);
  s.row.computed_default = true;
  return s;
}

constexpr TextSetting Text(const char* section, std::string_view key, SettingWriter writer,
                           std::string_view def = {}) {
  return {Setting{section, key, SettingType::kText, writer, false, false, 0, def}};
}

constexpr TextSetting ComputedText(const char* section, std::string_view key,
                                   SettingWriter writer) {
  TextSetting s = Text(section, key, writer);
  s.row.computed_default = true;
  return s;
}

constexpr TextSetting NumberedText(const char* section, std::string_view stem, SettingWriter writer,
                                   std::string_view def) {
  TextSetting s = Text(section, stem, writer, def);
  s.row.numbered = true;
  return s;
}

inline constexpr SettingWriter kReader = SettingWriter::kReader;
inline constexpr SettingWriter kLauncher = SettingWriter::kLauncher;

// [Options]: the client's state and the launcher's knobs.
inline constexpr IntegerSetting kVersion =
    Integer(kOptions, "Version", kLauncher, 1, 0, kMaxInstalledVersion);
inline constexpr IntegerSetting kProtectLevel = Integer(kOptions, "PL", kLauncher, 0);
inline constexpr IntegerSetting kPck = Integer(kOptions, "Pck", kLauncher, 0);
inline constexpr IntegerSetting kFirstRun = Integer(kOptions, "FirstRun", kLauncher, 0);
inline constexpr IntegerSetting kCheckFails = Integer(kOptions, "CheckFails", kLauncher, 0);
inline constexpr IntegerSetting kTestVersion = Integer(kOptions, "TestVersion", kReader, 0);
inline constexpr IntegerSetting kGuildIconVer = Integer(kOptions, "GuildIconVer", kLauncher, 0);
inline constexpr IntegerSetting kDebug = Integer(kOptions, "Debug", kReader, 0);
inline constexpr TextSetting kHandInstallDir = Text(kOptions, "HandInstallDir", kLauncher);
inline constexpr IntegerSetting kHandInstall = Integer(kOptions, "HandInstall", kReader, 0);
inline constexpr TextSetting kRunner = Text(kOptions, "Runner", kReader, "wine");
// Empty: no icon endpoint, the icons are not refreshed.
inline constexpr TextSetting kGuildIconUrl = Text(kOptions, "GuildIconUrl", kReader);
inline constexpr TextSetting kRegisterUrl = Text(kOptions, "RegisterUrl", kReader, "localhost");
inline constexpr TextSetting kForumUrl = Text(kOptions, "ForumUrl", kReader, "localhost");
// Empty: the key built into the launcher.
inline constexpr TextSetting kLauncherPublicKey = Text(kOptions, "LauncherPublicKey", kReader);
// Absent: the built-in password (update::kDefaultProtectPassword), which the reader gives.
inline constexpr TextSetting kProtectPassword = ComputedText(kOptions, "ProtectPassword", kReader);
// The ProtectKey value of the last version document whose key was put in force, as published.
inline constexpr TextSetting kRememberedProtectKey = Text(kOptions, "ProtectKey", kLauncher);
// 1 when a signing key is trusted, else 0.
inline constexpr IntegerSetting kRequireSignedUpdates =
    ComputedInteger(kOptions, "RequireSignedUpdates", kReader);
// Concurrent transfers of client files.
inline constexpr IntegerSetting kDownloads = Integer(kOptions, "Downloads", kReader, 6, 1, 32);
// KB/s over all transfers; 0 (or below): no limit.
inline constexpr IntegerSetting kMaxDownloadRate =
    Integer(kOptions, "MaxDownloadRate", kReader, 0, 0);
inline constexpr TextSetting kTrustedSigningKeys = Text(kOptions, "TrustedSigningKeys", kLauncher);
inline constexpr IntegerSetting kSignedVersion = Integer(kOptions, "SignedVersion", kLauncher, 0);
inline constexpr TextSetting kSignedDigest = Text(kOptions, "SignedDigest", kLauncher);
inline constexpr TextSetting kSignedReleaseDigest =
    Text(kOptions, "SignedReleaseDigest", kLauncher);
// The launcher's own build number.
inline constexpr IntegerSetting kLauncherBuild =
    ComputedInteger(kOptions, "LauncherBuild", kLauncher);

// [UpdateServers]: the servers, as shipped or as the version document replaced them.
inline constexpr IntegerSetting kServerCount =
    Integer(kUpdateServers, "ServerCount", kLauncher, 0, 1, 256);
inline constexpr TextSetting kUpdateServerHost =
    NumberedText(kUpdateServers, "UpdateServerHost_", kLauncher, "localhost");
inline constexpr TextSetting kUpdateServerName =
    NumberedText(kUpdateServers, "UpdateServerName_", kLauncher, "localhost");
// 1-based; outside 1..ServerCount it selects the first server.
inline constexpr IntegerSetting kCurrentServer =
    Integer(kUpdateServers, "CurrentServer", kLauncher, 1, 1);

}  // namespace setting

// The whole table, in the order doc/settings.md lists it.
inline constexpr auto kSettingsTable = std::to_array<const Setting*>({
    &setting::kVersion.row,
    &setting::kProtectLevel.row,
    &setting::kPck.row,
    &setting::kFirstRun.row,
    &setting::kCheckFails.row,
    &setting::kTestVersion.row,
    &setting::kGuildIconVer.row,
    &setting::kDebug.row,
    &setting::kHandInstallDir.row,
    &setting::kHandInstall.row,
    &setting::kRunner.row,
    &setting::kGuildIconUrl.row,
    &setting::kRegisterUrl.row,
    &setting::kForumUrl.row,
    &setting::kLauncherPublicKey.row,
    &setting::kProtectPassword.row,
    &setting::kRememberedProtectKey.row,
    &setting::kRequireSignedUpdates.row,
    &setting::kDownloads.row,
    &setting::kMaxDownloadRate.row,
    &setting::kTrustedSigningKeys.row,
    &setting::kSignedVersion.row,
    &setting::kSignedDigest.row,
    &setting::kSignedReleaseDigest.row,
    &setting::kLauncherBuild.row,
    &setting::kServerCount.row,
    &setting::kUpdateServerHost.row,
    &setting::kUpdateServerName.row,
    &setting::kCurrentServer.row,
});

}  // namespace shell
