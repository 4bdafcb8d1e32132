#include "shell/settings.h"

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"

namespace shell {
namespace {

// Plain concatenation, so LauncherDir has to end with a separator.
std::string SettingsPath() { return App().LauncherDir + kSettingsFile; }

void WriteKeys(std::string_view section,
               const std::vector<std::pair<std::string, std::string>>& values) {
  const std::string path = SettingsPath();
  IniFile ini;
  if (platform::FileExists(path)) ini = IniFile::Parse(platform::ReadWholeFile(path));
  for (const auto& [key, value] : values) ini.Set(section, key, value);
  platform::WriteFileAtomically(path, ini.Serialize());
}

void WriteKey(std::string_view section, std::string_view key, std::string_view value) {
  WriteKeys(section, {{std::string(key), std::string(value)}});
}

}  // namespace

void WriteIniInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteKey(section, key, std::to_string(value));
}

void WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  WriteKey(section, key, value);
}

void WriteIniValues(std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& values) {
  WriteKeys(section, values);
}

int32_t ReadIniInteger(std::string_view section, std::string_view key, int32_t def) {
  return IniFile::Load(SettingsPath()).ReadInteger(section, key, def);
}

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view def) {
  return IniFile::Load(SettingsPath()).ReadString(section, key, def);
}

std::string SettingKey(const Setting& s, int n) {
  return s.numbered ? std::string(s.key) + std::to_string(n) : std::string(s.key);
}

int32_t ReadSetting(const IntegerSetting& s) { return ReadSetting(s, s.row.integer_default); }

int32_t ReadSetting(const IntegerSetting& s, int32_t computed_default) {
  return ReadIniInteger(s.row.section, s.row.key, computed_default);
}

std::string ReadSetting(const TextSetting& s) {
  return ReadIniString(s.row.section, s.row.key, s.row.text_default);
}

std::string ReadSetting(const TextSetting& s, std::string_view computed_default) {
  return ReadIniString(s.row.section, s.row.key, computed_default);
}

std::string ReadSetting(const TextSetting& s, int n) {
  return ReadIniString(s.row.section, SettingKey(s.row, n), s.row.text_default);
}

int32_t ReadSetting(const IniFile& ini, const IntegerSetting& s) {
  return ini.ReadInteger(s.row.section, s.row.key, s.row.integer_default);
}

std::string ReadSetting(const IniFile& ini, const TextSetting& s) {
  return ini.ReadString(s.row.section, s.row.key, s.row.text_default);
}

void WriteSetting(const IntegerSetting& s, int32_t value) {
  WriteIniInteger(s.row.section, s.row.key, value);
}

void WriteSetting(const TextSetting& s, std::string_view value) {
  WriteIniString(s.row.section, s.row.key, value);
}

std::vector<std::string> ReadStartupOptions() {
  std::vector<std::string> notices;
  AppState& app = App();
  IniFile ini = IniFile::Load(SettingsPath());
  app.CurrentVersion = ReadSetting(ini, setting::kVersion);
  // The run counts from Version + 1; a value that cannot be counted on from starts over at 0.
  if (app.CurrentVersion < setting::kVersion.row.min ||
      app.CurrentVersion > setting::kVersion.row.max) {
    notices.push_back(Format(kBadVersionFormat, static_cast<int>(app.CurrentVersion)));
    app.CurrentVersion = 0;
  }
  app.Pck = ReadSetting(ini, setting::kPck);
  app.ProtectLevel = ReadSetting(ini, setting::kProtectLevel);
  app.ProtectLevelMissing = !ini.Get(kOptions, setting::kProtectLevel.row.key).has_value();
  app.TestVersion = ReadSetting(ini, setting::kTestVersion);
  app.GuildIconVer = ReadSetting(ini, setting::kGuildIconVer);
  app.FirstRun = ReadSetting(ini, setting::kFirstRun);
  app.CheckFails = ReadSetting(ini, setting::kCheckFails);
  app.DebugLog = ReadSetting(ini, setting::kDebug) == 1;
  if (app.DebugLog) platform::DeleteFile(app.LauncherDir + kLogFile);
  app.HandInstallDir = ReadSetting(ini, setting::kHandInstallDir);
  app.HandInstall = ReadSetting(ini, setting::kHandInstall) == 1;
  return notices;
}

std::string RunnerSetting() { return ReadSetting(setting::kRunner); }

std::string GuildIconUrlSetting() { return ReadSetting(setting::kGuildIconUrl); }

// Hosts: the page addresses add their scheme and path. A stored whole address is still taken.
std::string RegisterUrlSetting() { return ReadSetting(setting::kRegisterUrl); }

std::string ForumUrlSetting() { return ReadSetting(setting::kForumUrl); }

std::string LauncherPublicKeySetting() { return ReadSetting(setting::kLauncherPublicKey); }

// The first line whose name matches wins, and lines without '=' are skipped. The split is at the
// first '=', so a value may contain more of them: "ProtectKey=PK_AbC=" gives "PK_AbC=". A caller
// cannot tell an absent name from an empty value.
std::string VersionText(std::string_view name) {
  for (const std::string& line : App().VersionInfo) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Names match without regard to case, as the document's readers always did. Blanks and a
    // carriage return left by the server's editor are not part of a name or a value.
    if (platform::EqualsIgnoreCase(TrimBlanks(std::string_view(line).substr(0, eq)), name)) {
      return std::string(TrimBlanks(std::string_view(line).substr(eq + 1)));
    }
  }
  return {};
}

int32_t VersionValue(std::string_view name) {
  std::string text = VersionText(name);
  if (text.empty()) return 0;
  auto value = ParseInteger(text);
  if (!value) throw platform::Error("'" + PrintableText(text) + "' is not a valid integer value");
  return *value;
}

}  // namespace shell
