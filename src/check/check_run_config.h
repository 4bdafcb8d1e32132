#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pck/format.h"
#include "update/archive_templates.h"

namespace verify {

// Everything a check run takes from the program and from launcher.ini, read once on the main
// thread before the run starts: the engine thread reads none of it from the globals.
struct CheckRunConfig {
  std::string final_msg;  // the caller's final message (kCheckFinalMsg, ...)
  const std::vector<std::string>* list = nullptr;  // name=MD5 lines
  std::string handpath;     // ending in a backslash: a manual install's files; empty: downloaded
  std::string client_dir;   // the client folder, ending in a backslash
  int latest_version = -1;  // the version a completed run installs
  bool debug_log = false;   // trace lines into launcher.log
  int transfers = 1;        // concurrent transfers
  uint64_t max_rate = 0;    // bytes per second, 0: no limit
  int connect_timeout_ms = 0;
  int read_timeout_ms = 0;
  std::string server_base;  // the update server the files are fetched from at the start
  // The list names files that changed (an update's): a loose file's copy is fetched while its
  // present copy is still being hashed, unless a patch may bring it in.
  bool listed_changed = false;
  // The constant archive template table; the run keeps its open archives apart from it.
  const std::vector<update::PckTemplate>* archives = nullptr;
  // Where a stopped run of the same list may continue (CheckState's resume point).
  uint32_t resume_index = 0;
  std::string resume_list;
  int hash_ahead_workers = 0;                 // threads hashing the coming lines' files (0: none)
  bool hash_ahead_light = false;              // and one more for what needs no large inflation
  std::optional<pck::ProtectKeyRec> protect;  // the archives' key record; none: unprotected
};

// The configuration of a run over `list`, from the program's state and launcher.ini. Main thread.
CheckRunConfig ReadCheckRunConfig(const std::string& final_msg,
                                  const std::vector<std::string>* list,
                                  const std::string& handpath);

}  // namespace verify
