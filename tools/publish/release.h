#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pck/format.h"
#include "version_document.h"

namespace publish {

struct ReleaseOptions {
  std::string server_dir;  // native path
  std::string client_dir;  // native path
  pck::ProtectKeyRec key;
  std::string password;               // enciphers ProtectKey (and the previous one, to read it)
  std::vector<ServerEntry> servers;   // empty: keep the previous release's list
  std::optional<int> launcher_build;  // with launcher_file
  std::string launcher_file;
  std::string launcher_name = "launcher.exe";
  std::string sign_key;  // PEM private key file for the launcher's signature
  int jobs = 2;
};

// Publishes the client as the next update number. Prints warnings and a summary on stderr and
// stdout. Raises platform::Error; the server tree is changed only after everything of the new
// release has been written.
void RunRelease(const ReleaseOptions& options);

}  // namespace publish
