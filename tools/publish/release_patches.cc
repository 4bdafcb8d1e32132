#include "release_patches.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "on_workers.h"
#include "pck/zlib_util.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "update/delta_patch.h"
#include "update/md5.h"
#include "update/patch_index.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// Files larger than this are patched one at a time: a patch holds its base and target in memory
// (a base much larger than its target is bounded by the patch cap).
constexpr uint64_t kOneAtATime = uint64_t{16} << 20;

// The content of the compressed copy at `path`, or nullopt when there is none, it is damaged or
// it is above the patch cap.
std::optional<std::string> ReadCopy(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::string content;
  if (!pck::InflateAll(platform::ReadWholeFile(path.string()), &content,
                       size_t(update::kMaxPatchContent))) {
    return std::nullopt;
  }
  return content;
}

void LinkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::remove(to, ec);
  fs::create_hard_link(from, to, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(from, to, ec);
  }
  if (ec) {
    throw platform::Error("Cannot keep \"" + from.string() + "\" in \"" + to.string() +
                          "\": " + ec.message());
  }
}

class PatchStager {
 public:
  PatchStager(const fs::path& server, const fs::path& staging, int number, int delta_from)
      : server_(server), staging_(staging), number_(number), delta_from_(delta_from) {}

  void One(const ChangedCopy& item) {
    const fs::path target_copy = staging_ / item.copy;
    std::error_code ec;
    const uint64_t copy_size = fs::file_size(target_copy, ec);
    if (ec) throw platform::Error("The staged copy \"" + target_copy.string() + "\" is missing");
    const fs::path previous = server_ / item.copy;
    // The contents the file had in the last releases: the copy in the tree, then the history.
    std::vector<fs::path> bases = {previous};
    for (int n = number_ - 2; n >= std::max(1, number_ - delta_from_); --n) {
      bases.push_back(server_ / kHistoryName / std::to_string(n) / item.copy);
    }
    if (item.size > update::kMaxPatchContent) return;  // fetched whole
    // The previous content is about as large; a large pair takes the memory of one at a time.
    std::unique_lock<std::mutex> big(big_mutex_, std::defer_lock);
    if (item.size > kOneAtATime) big.lock();
    std::optional<std::string> target = ReadCopy(target_copy);
    if (!target) return;  // above the cap: fetched whole
    if (update::Md5Hex(*target) != item.new_md5) {
      throw platform::Error("The staged copy \"" + target_copy.string() +
                            "\" does not hold the listed content");
    }
    std::map<std::string, bool> tried;
    bool previous_sound = false;
    for (const fs::path& base_path : bases) {
      std::optional<std::string> base = ReadCopy(base_path);
      if (!base) continue;
      const std::string from = update::Md5Hex(*base);
      // The tree's copy counts only when it is the previous release's content.
      if (base_path == previous) {
        if (from != item.old_md5) continue;
        previous_sound = true;
      }
      if (from == item.new_md5 || !tried.emplace(from, true).second) continue;
      Patch(*base, from, *target, item.new_md5, copy_size);
    }
    // Later releases patch from the content this one replaces.
    if (delta_from_ >= 2 && previous_sound) {
      LinkOrCopy(previous, staging_ / kHistoryName / std::to_string(number_ - 1) / item.copy);
    }
  }

  update::PatchIndex index;
  PatchSummary summary;

 private:
  void Patch(const std::string& base, const std::string& from, const std::string& target,
             const std::string& to, uint64_t copy_size) {
    // Only a patch clearly smaller than the whole copy saves the player anything.
    std::optional<std::string> made;
    const update::PatchMaker make = [&](std::string_view b, std::string_view t) {
      made = update::MakePatch(b, t);
      if (made && made->size() * 2 > copy_size) made.reset();
      return made;
    };
    const std::optional<std::string> patch = update::MakeCheckedPatch(base, target, to, make);
    if (!patch) {
      if (!made) return;
      std::lock_guard<std::mutex> lock(mutex_);
      ++summary.refused;
      std::cerr << "warning: the patch from " << from << " to " << to
                << " does not restore its target; it is not published\n";
      return;
    }
    const std::string rel = "patches/" + std::to_string(number_) + "/" + from + "-" + to;
    platform::WriteFileAtomically((staging_ / rel).string(), *patch);
    std::lock_guard<std::mutex> lock(mutex_);
    index[{from, to}] = {rel, patch->size(), copy_size};
    ++summary.patches;
    summary.patch_bytes += patch->size();
    summary.copy_bytes += copy_size;
  }

  const fs::path server_, staging_;
  const int number_, delta_from_;
  std::mutex mutex_, big_mutex_;
};

}  // namespace

PatchSummary StagePatches(const fs::path& server, const fs::path& staging, int number,
                          int delta_from, int jobs, const std::vector<ChangedCopy>& changed) {
  if (delta_from <= 0 || changed.empty()) return {};
  std::error_code ec;
  fs::create_directories(staging / "patches" / std::to_string(number), ec);
  PatchStager stager(server, staging, number, delta_from);
  OnWorkers(changed.size(), jobs, [&](size_t i, int) { stager.One(changed[i]); });
  if (stager.index.empty()) {
    fs::remove_all(staging / "patches", ec);
  } else {
    platform::WriteFileAtomically((staging / update::PatchIndexName(number)).string(),
                                  update::FormatPatchIndex(stager.index));
  }
  return stager.summary;
}

void StageStaleIndexes(const fs::path& server, const fs::path& staging, int number,
                       const std::unordered_set<std::string>& current) {
  for (int n = 2; n < number; ++n) {
    const std::string name = update::PatchIndexName(n);
    std::error_code ec;
    if (!fs::is_regular_file(server / name, ec)) continue;
    std::string error;
    std::optional<update::PatchIndex> index =
        update::ParsePatchIndex(platform::ReadWholeFile((server / name).string()), error);
    if (!index) {
      std::cerr << "warning: " << name << " is left as it is: " << error << "\n";
      continue;
    }
    const size_t before = index->size();
    std::erase_if(*index,
                  [&](const auto& patch) { return current.count(patch.first.second) == 0; });
    if (index->size() != before) {
      platform::WriteFileAtomically((staging / name).string(), update::FormatPatchIndex(*index));
    }
  }
}

namespace {

// Removes the files under the tree's patches folder that no index names.
void PrunePatchFiles(const fs::path& server) {
  const fs::path patches = server / "patches";
  std::error_code ec;
  if (!fs::is_directory(patches, ec)) return;
  std::unordered_set<std::string> named;
  for (const fs::directory_entry& e : fs::directory_iterator(server, ec)) {
    const std::string file = e.path().filename().string();
    if (!e.is_regular_file() || file.size() <= std::string_view(update::kPatchIndexSuffix).size() ||
        !file.ends_with(update::kPatchIndexSuffix)) {
      continue;
    }
    std::string error;
    const std::optional<update::PatchIndex> index =
        update::ParsePatchIndex(platform::ReadWholeFile(e.path().string()), error);
    // An index that cannot be read keeps every patch: what it names is not known.
    if (!index) return;
    for (const auto& [pair, entry] : *index) named.insert(entry.path);
  }
  std::vector<fs::path> unnamed;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(patches, ec)) {
    if (e.is_regular_file() &&
        named.count(e.path().lexically_relative(server).generic_string()) == 0) {
      unnamed.push_back(e.path());
    }
  }
  for (const fs::path& path : unnamed) fs::remove(path, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(patches, ec)) {
    if (e.is_directory() && fs::is_empty(e.path(), ec)) fs::remove(e.path(), ec);
  }
  if (fs::is_empty(patches, ec)) fs::remove(patches, ec);
}

}  // namespace

void PruneHistory(const fs::path& server, int number, int delta_from) {
  PrunePatchFiles(server);
  const fs::path history = server / kHistoryName;
  std::error_code ec;
  if (!fs::is_directory(history, ec)) return;
  // Release number + 1 patches from the contents of releases number + 1 - delta_from and later.
  for (const fs::directory_entry& e : fs::directory_iterator(history, ec)) {
    const std::string name = e.path().filename().string();
    const bool numeric = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    if (!numeric || name.size() > 9 || std::stoi(name) <= number - delta_from) {
      fs::remove_all(e.path(), ec);
    }
  }
  if (fs::is_empty(history, ec)) fs::remove(history, ec);
}

}  // namespace publish
