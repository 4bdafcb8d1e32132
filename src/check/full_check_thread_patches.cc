// Patches: a line whose present copy is the base of a published patch is brought in from the
// patch instead of its whole copy. Anything that keeps a patch from giving the listed file falls
// back to the whole copy, with one launcher.log line and nothing shown.
#include "check/full_check_thread.h"
#include "check/local_files.h"
#include "pck/entry_codec.h"
#include "pck/whole_deflate.h"
#include "pck/zlib_util.h"
#include "platform/file_ops.h"
#include "shell/log_file.h"
#include "update/delta_patch.h"
#include "update/delta_updates.h"
#include "update/engine_reporter.h"

namespace verify {
namespace {

void LogFallback(const std::string& name, const std::string& why) {
  try {
    shell::WriteLogFile("Patch not used for " + name + ": " + why + "; fetching the whole copy");
  } catch (const std::exception&) {
  }
}

}  // namespace

std::optional<std::string> TFullCheckThread::ContentFromPatch(
    const std::string& present, const std::string& expected,
    const std::function<bool(std::string&)>& read_base) {
  if (!pool_) return std::nullopt;
  const update::PatchEntry* patch =
      present.empty() ? nullptr : update::FindRunPatch(present, expected);
  // A patch fetched ahead for another present copy than the one found now is not the one to
  // apply, and its result must not be taken for the whole copy.
  bool fetched_ahead = false;
  if (auto ahead = patch_ahead_.find(static_cast<uint32_t>(line_)); ahead != patch_ahead_.end()) {
    fetched_ahead = patch != nullptr && ahead->second == patch->path;
    if (!fetched_ahead) pool_->Drop(static_cast<uint32_t>(line_));
    patch_ahead_.erase(ahead);
  }
  if (patch == nullptr) return std::nullopt;
  std::string base;
  std::string why;
  try {
    if (!read_base(base)) why = "its present copy cannot be read";
  } catch (const std::bad_alloc&) {
    why = "not enough memory for its present copy";
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!why.empty()) {
    if (fetched_ahead) pool_->Drop(static_cast<uint32_t>(line_));
    LogFallback(name_, why);
    return std::nullopt;
  }
  update::PatchOutcome outcome = update::FetchAndApplyPatch(
      *pool_, static_cast<uint32_t>(line_), *patch,
      IncomingBodyFor(config_.client_dir, lower_name_ + ".patch", expected), base, expected,
      [this] { return Interrupted(); }, [&] { ScheduleFetches(static_cast<uint32_t>(line_)); });
  if (!outcome.content) {
    if (!outcome.stopped) LogFallback(name_, outcome.error);
    return std::nullopt;
  }
  patch_used_ = patch;
  return std::move(outcome.content);
}

TFullCheckThread::FetchDecision TFullCheckThread::PatchAhead(uint32_t line, const std::string& s1,
                                                             const std::string& expected,
                                                             const update::PatchEntry& patch,
                                                             net::FetchRequest& request) {
  request = update::PatchRequest(line, patch,
                                 IncomingBodyFor(config_.client_dir, s1 + ".patch", expected));
  patch_ahead_[line] = patch.path;
  return FetchDecision::kFetch;
}

bool TFullCheckThread::PatchLooseFile(const std::string& present, const std::string& expected,
                                      const std::string& path) {
  std::optional<std::string> content = ContentFromPatch(present, expected, [&](std::string& base) {
    if (uint64_t(platform::FileSize(path)) > update::kMaxPatchContent) return false;
    base = platform::ReadWholeFile(path);
    return true;
  });
  if (!content) return false;
  try {
    platform::WriteFileAtomically(path, *content);
  } catch (const std::exception& e) {
    LogFallback(name_, e.what());
    return false;
  }
  update::CountPatchSaving(*patch_used_);
  return true;
}

bool TFullCheckThread::PatchArchiveEntry(int idx, const std::string& present,
                                         const std::string& expected) {
  if (idx < 0) {
    // No present copy: a patch fetched ahead for one is let go.
    ContentFromPatch("", expected, {});
    return false;
  }
  OpenArchive& archive = Archive(current_archive_);
  const pck::fileTableEntry& e = archive.table[static_cast<size_t>(idx)];
  std::optional<std::string> content = ContentFromPatch(present, expected, [&](std::string& base) {
    if (e.fileDataDecompressedSize > update::kMaxPatchContent) return false;
    pck::MemoryStream stream;
    if (!pck::ExtractEntry(*archive.stream, e, stream, pck::AskThrough(update::LauncherReporter())))
      return false;
    base = stream.TakeData();
    return true;
  });
  if (!content) return false;
  // Stored compressed as a whole copy would be, unless that does not make it smaller.
  unzipped_size_ = static_cast<uint32_t>(content->size());
  std::string packed;
  if (pck::WholeDeflateBuiltIn()) {
    packed.resize(pck::WholeDeflateBound(content->size()));
    packed.resize(pck::DeflateWhole(reinterpret_cast<const uint8_t*>(content->data()),
                                    content->size(), reinterpret_cast<uint8_t*>(packed.data()),
                                    packed.size()));
  }
  if (packed.empty()) packed = pck::DeflateAll(*content, 9);
  if (packed.size() < content->size()) {
    mem_ = pck::MemoryStream(std::move(packed));
    store_raw_ = false;
  } else {
    raw_ = std::move(*content);
    store_raw_ = true;
  }
  update::CountPatchSaving(*patch_used_);
  return true;
}

}  // namespace verify
