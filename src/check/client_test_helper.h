#pragma once

// Test helper (header only): a player's client in a temporary folder whose one update server is an
// in-process test server, as the check engine's and the commands' tests start and end it.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/check_engine.h"
#include "check/check_engine_test_helper.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/game_launch_test_helper.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/update_state.h"

namespace verify::test {

// The list line of a file `name` with `content`.
inline std::string Line(const std::string& name, const std::string& content) {
  return update::EscapeListName(name) + "=" + update::Md5Hex(content);
}

// `n` incompressible bytes from `seed`: a file of them is stored at full size.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Where the update server keeps the compressed copy of the client file `name`.
inline std::string RemotePath(const std::string& name) {
  return "/element/" + net::ToUrlPath(update::EncodePath(platform::LowerCase(name)));
}

// Publishes the compressed copy of a client file on `server`, as the update server keeps it.
inline void Publish(testing_util::HttpTestServer& server, const std::string& name,
                    const std::string& content) {
  server.Serve(RemotePath(name), testing_util::ZlibCompress(content));
}

// A client in `dir` served by `server`, with one archive template per name of `archives` (the name,
// then a backslash, is its prefix).
inline void StartClient(testing_util::TempDir& dir, testing_util::HttpTestServer& server,
                        const std::vector<std::string>& archives) {
  shell::ResetAppState();
  pck::ResetEngineState();
  ResetCheckState();
  shell::App().LauncherDir = dir.ProgramDir();
  shell::ResetServers();
  shell::Servers().ServerList = {{server.BaseUrl(), "test"}};
  shell::ApplyCurrentServer();
  update::Updater().ArchiveTemplates.clear();
  for (const std::string& archive : archives) {
    update::AddArchiveTemplate(archive, archive + "\\", "");
  }
}

// The client of an update run: StartClient's with its element folder present, protection on, no
// guild icon version published and no game running.
inline void StartUpdateClient(testing_util::TempDir& dir, testing_util::HttpTestServer& server,
                              const std::vector<std::string>& archives) {
  StartClient(dir, server, archives);
  dir.WriteFile("element/readme.txt", "");
  pck::Engine().ProtectionEnabled = true;
  server.Serve("/klan/getfile.php", "0");  // no guild icon version published
  update::SetNoGameRunningForTesting();
}

// Puts back everything StartClient and the run changed.
inline void EndClient() {
  // The shared client keeps its connection alive; close it before the server goes away.
  net::IdHTTP().Disconnect();
  update::Updater().ArchiveTemplates.clear();
  shell::ResetServers();
  shell::ResetAppState();
  pck::ResetEngineState();     // keys, protection and the last table read
  update::ResetUpdateState();  // transfer results and progress, the client's limits
  ResetCheckState();
}

// launcher.ini with the guild icon endpoint on `server` and the Options lines `options`.
inline void WriteClientIni(testing_util::TempDir& dir, testing_util::HttpTestServer& server,
                           const std::string& options) {
  dir.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + server.BaseUrl() + "\r\n" + options);
}

// A check run's client: launcher.ini at Version 1, version 7 published, the archives named.
class CheckClientTest : public ::testing::Test {
 protected:
  explicit CheckClientTest(std::vector<std::string> archives = {"models"})
      : archives_(std::move(archives)) {}

  void SetUp() override {
    StartClient(dir_, server_, archives_);
    shell::App().LatestVersion = 7;
    dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\n");
  }
  void TearDown() override { EndClient(); }

  void Publish(const std::string& name, const std::string& content) {
    test::Publish(server_, name, content);
  }

  const std::vector<std::string> archives_;
  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  testing_util::HttpTestServer server_;
};

}  // namespace verify::test
