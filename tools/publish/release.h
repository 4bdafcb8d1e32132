#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_signing.h"
#include "pck/format.h"
#include "platform/file_stream.h"
#include "release_patches.h"
#include "version_document.h"

namespace publish {

// A launcher executable to publish, one per platform.
struct LauncherFile {
  std::string file;  // native path
  std::string name;  // published name: "launcher.exe" or "launcher"
};

struct ReleaseOptions {
  std::string server_dir;  // native path
  std::string client_dir;  // native path
  pck::ProtectKeyRec key;
  // Enciphers ProtectKey (and reads the previous one): code page 936 bytes, as the launcher
  // converts its ProtectPassword setting.
  std::string password;
  std::vector<ServerEntry> servers;   // empty: keep the previous release's list
  std::optional<int> launcher_build;  // with launchers
  std::vector<LauncherFile> launchers;
  // The keys sign the launchers and, with them, the update documents.
  DocumentSigning signing;
  // Without keys, a tree whose documents are signed is published unsigned only when this is set.
  bool unsigned_release = false;
  // Patches from the contents of this many earlier releases (0: none, the tree as without them).
  int delta_from = kDefaultDeltaFrom;
  int jobs = 2;
};

// Publishes the client as the next update number. Prints warnings and a summary on stderr and
// stdout. Raises platform::Error; the server tree is changed only after everything of the new
// release has been written. A release that an earlier run prepared completely but did not finish
// moving into the tree is finished instead, and nothing else is done.
void RunRelease(const ReleaseOptions& options);

// Holds the tree's lock file: one writer at a time. Raises platform::Error when another holds it.
std::unique_ptr<platform::FileStream> LockTree(const std::filesystem::path& server);

// True when the tree's staging folder holds a complete release not yet moved into the tree.
bool HasUnfinishedRelease(const std::filesystem::path& server);

}  // namespace publish
