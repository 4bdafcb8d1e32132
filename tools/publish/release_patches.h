#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace publish {

// Releases whose contents patches start from, by default.
inline constexpr int kDefaultDeltaFrom = 3;
// The publisher's record of contents that earlier releases published and later ones replaced:
// HISTORY/<N>/<copy path> is the compressed copy that release N published last.
inline constexpr const char* kHistoryName = ".publish-history";

// A file whose content this release changes: its compressed copy's path relative to the tree
// (element/...), its content's MD5 in the previous release and now, and its size now.
struct ChangedCopy {
  std::filesystem::path copy;
  std::string old_md5;
  std::string new_md5;
  uint64_t size = 0;  // of the new content
};

struct PatchSummary {
  size_t patches = 0;
  uint64_t patch_bytes = 0;  // of the patches published
  uint64_t copy_bytes = 0;   // of the whole copies of the files they patch
  size_t refused = 0;        // patches that did not restore their target
};

// Stages in `staging` the patches of release `number`: for every changed file whose content of
// one of the last `delta_from` releases the tree still has (the previous copy, the history), a
// patch from that content to the new one, kept when it is at most half the new compressed copy
// and restores the new content; their index (update<N>.patches) when any; and the previous copies
// of the changed files into the history when later releases may patch from them. `delta_from` 0
// stages nothing. Runs `jobs` files at a time. Raises platform::Error.
PatchSummary StagePatches(const std::filesystem::path& server, const std::filesystem::path& staging,
                          int number, int delta_from, int jobs,
                          const std::vector<ChangedCopy>& changed);

// Stages the earlier releases' patch indexes without the patches whose targets no file of release
// `number` has any more (`current`: the MD5s of its files): no launcher asks for them again. An
// index left without patches is staged empty.
void StageStaleIndexes(const std::filesystem::path& server, const std::filesystem::path& staging,
                       int number, const std::unordered_set<std::string>& current);

// Once release `number` is in the tree: drops the history no later release patches from, and
// the patch files no index names.
void PruneHistory(const std::filesystem::path& server, int number, int delta_from);

}  // namespace publish
