#pragma once

// Test helper (header only): a player's client in a temporary folder whose one update server is an
// in-process test server, as the update run's tests start and end it.

#include <string>

#include "check/check_engine.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/game_launch_test_helper.h"
#include "update/update_state.h"

namespace verify::test {

// A client in `dir` (its element folder present) served by `server`: one archive template named
// `archive`, protection on, no guild icon version published and no game running.
inline void StartUpdateClient(testing_util::TempDir& dir, testing_util::HttpTestServer& server,
                              const std::string& archive) {
  shell::ResetAppState();
  pck::ResetEngineState();
  shell::App().LauncherDir = dir.ProgramDir();
  dir.WriteFile("element/readme.txt", "");
  shell::ResetServers();
  shell::Servers().ServerList = {{server.BaseUrl(), "test"}};
  shell::ApplyCurrentServer();
  update::Updater().ArchiveTemplates.clear();
  update::AddArchiveTemplate(archive, archive + "\\", "");
  pck::Engine().ProtectionEnabled = true;
  server.Serve("/klan/getfile.php", "0");  // no guild icon version published
  update::SetNoGameRunningForTesting();
}

// Puts back everything StartUpdateClient and the run changed.
inline void EndUpdateClient() {
  // The shared client keeps its connection alive; close it before the server goes away.
  net::IdHTTP().Disconnect();
  update::Updater().ArchiveTemplates.clear();
  shell::ResetServers();
  shell::ResetAppState();
  pck::ResetEngineState();
  update::ResetUpdateState();  // transfer results and progress, the client's limits
  ResetCheckState();
}

// launcher.ini with the guild icon endpoint on `server` and the Options lines `options`.
inline void WriteClientIni(testing_util::TempDir& dir, testing_util::HttpTestServer& server,
                           const std::string& options) {
  dir.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + server.BaseUrl() + "\r\n" + options);
}

}  // namespace verify::test
