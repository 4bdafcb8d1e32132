/*
 * Prepares the shared application and engine state before an update run, then tests for the client
 * folder with the HTTP timeouts already set.
 */
#include "app/startup.h"

#include "app/app_texts.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "update/archive_templates.h"

namespace verify {

bool StartLauncher(const std::string& launcher_dir) {
  shell::AppState& app = shell::App();
  pck::Engine().ProtectionEnabled = true;
  // Both records stay empty until ProtectKeyStep decodes them from the version document.
  pck::Engine().ProtectRec.reset();
  pck::Engine().OldProtectRec.reset();
  shell::SetServerChangeNotification(shell::ApplyCurrentServer);
  app.AppClosing = false;
  app.StopRequested = false;
  // The trailing separator lets later code append names directly, as in LauncherDir + "element\\".
  app.LauncherDir = platform::WithTrailingSeparator(launcher_dir);
  // Held back so that they follow the welcome line; a failed server list load returns before
  // showing them.
  const std::vector<std::string> notices = shell::ReadStartupOptions();
  update::InitArchiveTemplates();
  if (!shell::LoadServerList()) return false;
  shell::LogMessage(kWelcomeText, shell::kAmber, shell::kPlain, false);
  for (const std::string& notice : notices) {
    shell::LogMessage(notice, shell::kRed, shell::kPlain, true);
    try {
      // A failed write must not stop the start; LogMessage already has the notice.
      shell::WriteLogFile(notice);
    } catch (const std::exception&) {
    }
  }
  app.VersionInfo.clear();
  shell::ShowVersionStatus();
  return true;
}

bool CheckClientFolder() {
  // UpdateRun later lowers this to 7000.
  net::IdHTTP().SetConnectTimeout(20000);
  net::IdHTTP().SetReadTimeout(350000);
  if (platform::DirectoryExists(shell::App().LauncherDir + "element\\")) return true;
  shell::ShowMessage(kNoElementFolderText);
  return false;
}

}  // namespace verify
