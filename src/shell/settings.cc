#include "shell/settings.h"

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/log_file.h"
#include "shell/messages.h"

namespace shell {
namespace {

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

std::vector<std::string> ReadStartupOptions() {
  std::vector<std::string> notices;
  AppState& app = App();
  IniFile ini = IniFile::Load(SettingsPath());
  app.CurrentVersion = ini.ReadInteger(kOptions, "Version", 1);
  // The run counts from Version + 1; a value that cannot be counted on from starts over at 0.
  if (app.CurrentVersion < 0 || app.CurrentVersion > kMaxInstalledVersion) {
    notices.push_back(Format("Неверное значение Version=%d в launcher.ini, принято 0",
                             static_cast<int>(app.CurrentVersion)));
    app.CurrentVersion = 0;
  }
  app.Pck = ini.ReadInteger(kOptions, "Pck", 0);
  app.ProtectLevel = ini.ReadInteger(kOptions, "PL", 0);
  app.ProtectLevelMissing = !ini.Get(kOptions, "PL").has_value();
  app.TestVersion = ini.ReadInteger(kOptions, "TestVersion", 0);
  app.GuildIconVer = ini.ReadInteger(kOptions, "GuildIconVer", 0);
  app.FirstRun = ini.ReadInteger(kOptions, "FirstRun", 0);
  app.CheckFails = ini.ReadInteger(kOptions, "CheckFails", 0);
  app.DebugLog = ini.ReadInteger(kOptions, "Debug", 0) == 1;
  if (app.DebugLog) platform::DeleteFile(app.LauncherDir + kLogFile);
  app.HandInstallDir = ini.ReadString(kOptions, "HandInstallDir", "");
  app.HandInstall = ini.ReadInteger(kOptions, "HandInstall", 0) == 1;
  return notices;
}

std::string RunnerSetting() { return ReadIniString(kOptions, "Runner", "wine"); }

std::string GuildIconUrlSetting() {
  return ReadIniString(kOptions, "GuildIconUrl", "http://localhost");
}

// Hosts: the page addresses add their scheme and path. A stored whole address is still taken.
std::string RegisterUrlSetting() { return ReadIniString(kOptions, "RegisterUrl", "localhost"); }

std::string ForumUrlSetting() { return ReadIniString(kOptions, "ForumUrl", "localhost"); }

std::string LauncherPublicKeySetting() { return ReadIniString(kOptions, "LauncherPublicKey", ""); }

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
