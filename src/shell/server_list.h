#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings_table.h"
#include "shell/shell_texts.h"

namespace shell {

// What an absent server address or name reads as.
inline constexpr const char* kDefaultServer = setting::kUpdateServerHost.row.text_default.data();

// One known update server: its base URL, to which request paths are appended directly, and its
// display name.
struct ServerRec {
  std::string IP;
  std::string name;
  friend bool operator==(const ServerRec&, const ServerRec&) = default;
};

// The update servers and the selected one. Main thread only; workers get complete URLs from
// their starters.
struct ServerState {
  std::vector<ServerRec> ServerList;
  int CurrentServerIndex = 0;
  // IP of the selected server; the base of every request.
  std::string UpdateServerUrl;
  // UpdateServerUrl as it was when the retry dialog first switched servers during its showing.
  std::string PreviousServerUrl;
  // Set when the retry dialog switched servers; cleared each time the dialog is shown.
  bool ServerChanged = false;
  // Called by NotifyServerChanged (SetServerChangeNotification); empty: nobody is told.
  std::function<void()> ServerChangeNotification;
};

ServerState& Servers();

// Empties the list and forgets the notification (tests).
void ResetServers();

// The server-change notification: called after every change of the selected server or of the
// list. The main window registers ApplyCurrentServer.
void SetServerChangeNotification(std::function<void()> fn);
void NotifyServerChanged();

// Start-up loading from the UpdateServers section of launcher.ini. False when no server is
// configured: then the message box "Сервера обновлений не найдены" has been shown and the
// caller ends the program.
bool LoadServerList();

// UpdateServerUrl := IP of the entry at CurrentServerIndex (nothing changes for an index outside
// the list).
void ApplyCurrentServer();

// Replaces the list by the one the version document (App().VersionInfo) publishes, when it
// differs; true when the list was replaced. A published list with an address that is not
// http:// or https:// is refused whole: a red message, the list stays, false. Raises
// platform::Error for a count that is not a number or a failed settings write.
bool RefreshServerList();

// Selects the next server round robin: PreviousServerUrl (when this is the first switch since
// the dialog was shown), UpdateServerUrl, CurrentServer in launcher.ini, the notification.
// Sets ServerChanged. Does nothing without servers.
void SelectNextServer();

// True for an address starting with http:// or https:// (letter case ignored) and naming a host.
bool IsSupportedServerUrl(std::string_view url);

// Every occurrence of `from` in `text` replaced by `to` (an empty `from` changes nothing).
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace shell
