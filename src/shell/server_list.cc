#include "shell/server_list.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/settings.h"

namespace shell {
namespace {

// More servers than this in a list is a broken document or settings file, not a configuration.
constexpr int kMaxServers = setting::kServerCount.row.max;

ServerState g_servers;

std::string Numbered(const TextSetting& key, int n) { return SettingKey(key.row, n); }

void RefuseList(const std::string& reason) {
  LogMessage(ServerListRefusedText(reason), kRed, kPlain, true);
}

}  // namespace

ServerState& Servers() { return g_servers; }

void ResetServers() { g_servers = ServerState{}; }

void SetServerChangeNotification(std::function<void()> fn) {
  g_servers.ServerChangeNotification = std::move(fn);
}

void NotifyServerChanged() {
  if (g_servers.ServerChangeNotification) g_servers.ServerChangeNotification();
}

bool LoadServerList() {
  ServerState& s = g_servers;
  int count = ReadSetting(setting::kServerCount);
  if (count < setting::kServerCount.row.min) {
    ShowMessage(kNoServersMessage);
    return false;
  }
  if (count > kMaxServers) count = kMaxServers;
  s.ServerList.assign(static_cast<size_t>(count), ServerRec{});
  for (int n = 1; n <= count; ++n) {
    ServerRec& rec = s.ServerList[static_cast<size_t>(n - 1)];
    rec.IP = ReadSetting(setting::kUpdateServerHost, n);
    rec.name = ReadSetting(setting::kUpdateServerName, n);
  }
  int current = ReadSetting(setting::kCurrentServer);
  // Below 1 is as much out of range as beyond the list; both select the first server.
  if (current > count || current < setting::kCurrentServer.row.min) current = 1;
  s.CurrentServerIndex = current - 1;
  ApplyCurrentServer();
  return true;
}

void ApplyCurrentServer() {
  ServerState& s = g_servers;
  if (s.CurrentServerIndex < 0 || s.CurrentServerIndex >= static_cast<int>(s.ServerList.size())) {
    return;
  }
  s.UpdateServerUrl = s.ServerList[static_cast<size_t>(s.CurrentServerIndex)].IP;
}

bool RefreshServerList() {
  ServerState& s = g_servers;
  if (VersionText("UpdateServersCount").empty()) return false;
  int count = VersionValue("UpdateServersCount");

  bool differs = count != static_cast<int>(s.ServerList.size());
  for (int n = 1; !differs && n <= count; ++n) {
    const ServerRec& rec = s.ServerList[static_cast<size_t>(n - 1)];
    differs = rec.IP != VersionText(Numbered(setting::kUpdateServerHost, n)) ||
              rec.name != VersionText(Numbered(setting::kUpdateServerName, n));
  }
  if (!differs) return false;

  if (count < 1 || count > kMaxServers) {
    RefuseList(ServerCountReason(count));
    return false;
  }
  std::vector<ServerRec> list(static_cast<size_t>(count));
  for (int n = 1; n <= count; ++n) {
    ServerRec& rec = list[static_cast<size_t>(n - 1)];
    rec.IP = VersionText(Numbered(setting::kUpdateServerHost, n));
    rec.name = VersionText(Numbered(setting::kUpdateServerName, n));
    // An address we would not request must not replace a working list, nor reach the settings.
    if (!IsSupportedServerUrl(rec.IP)) {
      RefuseList(NotHttpServerReason(rec.IP));
      return false;
    }
    // Request paths are appended to the address as they are, so one without its closing slash
    // (a document cut short inside it, say) would name no server of ours ever again.
    if (!rec.IP.ends_with('/')) {
      RefuseList(NoClosingSlashReason(rec.IP));
      return false;
    }
  }

  // One write for the whole list: a settings file that fails part-way keeps the old one whole.
  std::vector<std::pair<std::string, std::string>> values = {
      {std::string(setting::kServerCount.row.key), std::to_string(count)}};
  for (int n = 1; n <= count; ++n) {
    const ServerRec& rec = list[static_cast<size_t>(n - 1)];
    values.emplace_back(Numbered(setting::kUpdateServerHost, n), rec.IP);
    values.emplace_back(Numbered(setting::kUpdateServerName, n), rec.name);
  }
  WriteIniValues(kUpdateServers, values);
  s.ServerList = std::move(list);
  if (s.CurrentServerIndex >= count || s.CurrentServerIndex < 0) s.CurrentServerIndex = 0;
  s.UpdateServerUrl = s.ServerList[static_cast<size_t>(s.CurrentServerIndex)].IP;
  NotifyServerChanged();
  return true;
}

void SelectNextServer() {
  ServerState& s = g_servers;
  if (s.ServerList.empty()) return;
  // A caller holding a full URL replaces the address it was built with, so only the first switch
  // of a showing records it; later switches in the same showing would otherwise lose it.
  if (!s.ServerChanged) s.PreviousServerUrl = s.UpdateServerUrl;
  s.ServerChanged = true;
  int size = static_cast<int>(s.ServerList.size());
  s.CurrentServerIndex =
      s.CurrentServerIndex + 1 >= size || s.CurrentServerIndex < 0 ? 0 : s.CurrentServerIndex + 1;
  s.UpdateServerUrl = s.ServerList[static_cast<size_t>(s.CurrentServerIndex)].IP;
  try {
    WriteSetting(setting::kCurrentServer, s.CurrentServerIndex + 1);
  } catch (const std::exception& e) {
    // The switch holds for this run; a settings file that cannot be written is not the user's
    // concern in the middle of a retry.
    HandleApplicationException(e);
  }
  NotifyServerChanged();
}

bool IsSupportedServerUrl(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return false;
  }
  std::string lower = platform::AsciiLower(url);
  size_t host;
  if (lower.starts_with("http://")) {
    host = 7;
  } else if (lower.starts_with("https://")) {
    host = 8;
  } else {
    return false;
  }
  return host < url.size() && url[host] != '/' && url[host] != '?' && url[host] != '#';
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace shell
