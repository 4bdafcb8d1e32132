/*
 * Collects the patch indexes of a range of releases into one program-wide map and answers lookups
 * from it during the run. Each index is fetched, checked against the signed documents and only
 * then parsed and merged, so a bad one costs its own patches and not the run. The lookups and the
 * savings counter share this state without a lock, and loading clears both, so it has to come
 * first.
 */
#include "update/delta_updates.h"

#include <map>

#include "net/http_client.h"
#include "shell/log_file.h"
#include "shell/server_list.h"
#include "update/delta_patch.h"
#include "update/signed_updates.h"

namespace update {
namespace {

struct RunPatches {
  PatchIndex index;
  uint64_t saved = 0;
};

RunPatches& State() {
  static RunPatches state;
  return state;
}

void LogLine(const std::string& text) {
  try {
    shell::WriteLogFile(text);
  } catch (const std::exception&) {
  }
}

// The index `name` as the server has it; nullopt when it has none (or cannot be reached).
std::optional<std::string> FetchIndex(const std::string& name) {
  std::string body;
  try {
    net::IdHTTP().Get(shell::Servers().UpdateServerUrl + name, body, kMaxPatchIndexSize + 1);
  } catch (const net::HttpError& e) {
    if (e.kind() != net::HttpErrorKind::kStatus) LogLine(name + ": " + e.what() + "; no patches");
    return std::nullopt;
  }
  return body;
}

}  // namespace

void ResetRunPatches() { State() = RunPatches(); }

void LoadRunPatches(int first, int last) {
  ResetRunPatches();
  // Release 1 is never asked for: a range of 0 to 3 fetches the indexes of 2 and 3.
  for (int n = std::max(first, 2); n <= last; ++n) {
    const std::string name = PatchIndexName(n);
    const std::optional<std::string> text = FetchIndex(name);
    if (!text) continue;
    std::string problem;
    if (!FileIsBound(name, *text, problem)) {
      LogLine(name + " is not used: " + problem);
      continue;
    }
    std::optional<PatchIndex> index = ParsePatchIndex(*text, problem);
    if (!index) {
      LogLine(name + " is not used: " + problem);
      continue;
    }
    // A later release's patch to the same content is as good; the first one stays.
    State().index.merge(*index);
  }
}

size_t RunPatchCount() { return State().index.size(); }

// The pointer leads into the loaded map, so it must not be kept past the next load or reset.
const PatchEntry* FindRunPatch(std::string_view from, std::string_view to) {
  const PatchIndex& index = State().index;
  auto it = index.find({std::string(from), std::string(to)});
  return it == index.end() ? nullptr : &it->second;
}

bool RunPatchesTo(std::string_view to) {
  // The target is the second half of the key, so the whole index is walked.
  for (const auto& [pair, patch] : State().index) {
    if (pair.second == to) return true;
  }
  return false;
}

net::FetchRequest PatchRequest(uint32_t line, const PatchEntry& patch,
                               const std::string& body_file) {
  net::FetchRequest request;
  request.line = line;
  request.remote_path = patch.path;
  for (char& c : request.remote_path) {
    if (c == '/') c = '\\';
  }
  request.body_file = body_file;
  request.max_body = patch.size;
  return request;
}

void CountPatchSaving(const PatchEntry& patch) {
  // The sizes are unsigned: a copy of 1000 and a patch of 300 add 700, but the reverse would wrap
  // round, so a larger patch adds nothing.
  if (patch.copy_size > patch.size) State().saved += patch.copy_size - patch.size;
}

uint64_t RunPatchSavings() { return State().saved; }

}  // namespace update
