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
  // Reads and compares everything, writes nothing.
  bool dry_run = false;
};

// What a release did (or, dry, would do).
struct ReleaseSummary {
  enum class Outcome {
    kPublished,       // a new update number
    kDocumentsOnly,   // no client change: version.ini (launcher build, servers, signing) renewed
                      // under the same number
    kNothingChanged,  // nothing published
    kFinished,        // an interrupted release was finished; the client was not read
  };
  Outcome outcome = Outcome::kPublished;
  bool dry_run = false;
  int number = 0;                                    // the tree's update number after the release
  int previous = 0;                                  // before it (0: empty tree)
  size_t files = 0;                                  // listed in md5files.list
  std::vector<std::string> changed, added, removed;  // client paths
  size_t copies = 0;                                 // compressed copies written
  uint64_t copy_bytes = 0;                           // their size
  std::vector<std::string> lists;                    // list files written (re-enciphered ones too)
  size_t patches = 0;                                // patches published for changed files
  uint64_t patch_bytes = 0;                          // their size
  uint64_t patched_copy_bytes = 0;  // the size of the whole copies they stand in for
  int key_level = 0;
  int previous_key_level = -1;  // -1: no previous release
  bool key_changed = false;
  int launcher_build = 0;
  int previous_launcher_build = 0;
  std::vector<std::string> launchers;  // launcher files published by this release
  bool signed_documents = false;
  size_t signatures = 0;  // keys that signed the documents
  int64_t expires = 0;    // seconds since 1970 (UTC), with signed documents
  std::vector<std::string> warnings;
};

// Publishes the client as the next update number. A client that matches the previous release
// publishes nothing; one that matches it while the launcher, the server list or the signing change
// renews version.ini (and signed.ini) under the same number, so players are not sent an empty
// update. Prints warnings and notes on stderr. Raises platform::Error; the server tree is changed
// only after everything of the new release has been written. A release that an earlier run
// prepared completely but did not finish moving into the tree is finished instead, and nothing
// else is done.
ReleaseSummary RunRelease(const ReleaseOptions& options);

// The summary as text lines (what the command prints) or as one JSON object.
std::string ReleaseSummaryText(const ReleaseSummary& summary);
std::string ReleaseSummaryJson(const ReleaseSummary& summary);

// Holds the tree's lock file: one writer at a time. Raises platform::Error when another holds it.
std::unique_ptr<platform::FileStream> LockTree(const std::filesystem::path& server);

// True when the tree's staging folder holds a complete release not yet moved into the tree.
bool HasUnfinishedRelease(const std::filesystem::path& server);

}  // namespace publish
