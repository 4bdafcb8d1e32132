#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct StatusOptions {
  std::string server_dir;  // native path
  std::string password;    // code page 936 bytes, as for release
  // Public keys (Base64, as keygen writes them) whose signatures are looked for; empty: the
  // signatures' form is checked, not who made them.
  std::vector<std::string> public_keys;
};

// What a player's launcher would find in a published tree.
struct TreeStatus {
  struct Launcher {
    std::string name;   // "launcher.exe" or "launcher"
    int64_t build = 0;  // the build it is bound at (signed.ini) or LauncherVer
    uint64_t size = 0;
    bool bound = false;  // signed.ini binds it
  };
  struct List {
    std::string name;
    size_t lines = 0;
    uint64_t bytes = 0;  // as served
  };
  int update = 0;
  int launcher_ver = 0;
  std::vector<Launcher> launchers;
  int key_level = -1;      // -1: ProtectKey cannot be decoded
  int old_key_level = -1;  // -1: no OldProtectKey
  size_t servers = 0;
  size_t version_chars = 0;  // version.ini's length, which the launcher bounds
  bool signed_documents = false;
  size_t signatures = 0;
  int64_t expires = 0;                     // seconds since 1970 (UTC)
  std::string next_key;                    // announced successor key, Base64
  std::vector<std::string> verified_keys;  // the given keys that signed signed.ini
  std::vector<List> lists;
  size_t files = 0;  // names the lists give, each with the copy it must expand to
  size_t copies_checked = 0;
  uint64_t copy_bytes = 0;
  int icons_version = -1;             // -1: no guild icons published
  std::vector<std::string> problems;  // what makes players' updates fail: exit status 1
  std::vector<std::string> warnings;  // what will, or what to look at
};

// Reads the whole tree the way the launcher would: version.ini, every list (deciphered with the
// published key), every compressed copy (expanded and hashed), signed.ini and its bindings, the
// launcher files and signatures and the guild icons. Raises platform::Error only when SERVERDIR
// is not a folder; everything wrong inside it is a problem of the status.
TreeStatus InspectTree(const StatusOptions& options);

std::string TreeStatusText(const TreeStatus& status);
std::string TreeStatusJson(const TreeStatus& status);

}  // namespace publish
