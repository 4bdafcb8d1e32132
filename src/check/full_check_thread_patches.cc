// Patches: a line whose present copy is the base of a published patch is brought in from the
// patch instead of its whole copy. Anything that keeps a patch from giving the listed file falls
// back to the whole copy, with one launcher.log line and nothing shown.
#include "check/full_check_thread.h"
#include "check/local_files.h"
#include "net/partial_download.h"
#include "platform/file_ops.h"
#include "shell/log_file.h"
#include "update/delta_updates.h"

namespace verify {
namespace {

void LogFallback(const std::string& name, const std::string& why) {
  try {
    shell::WriteLogFile("Patch not used for " + name + ": " + why + "; fetching the whole copy");
  } catch (const std::exception&) {
  }
}

// Where the prepare step puts what it makes of the patch for `base` (its entry named `s1`).
std::string PreparedOutPath(const std::string& client_dir, const PatchBase& base,
                            const std::string& s1) {
  return IncomingPathFor(client_dir, base.loose ? base.path : base.path + "\\" + s1);
}

}  // namespace

void TFullCheckThread::DropPatchAhead(uint32_t line) {
  auto ahead = patch_ahead_.find(line);
  if (ahead == patch_ahead_.end()) return;
  // Once Drop returns, no step of the request runs: what it left can go.
  if (pool_) pool_->Drop(line);
  platform::DeleteFile(ahead->second.out);
  patch_ahead_.erase(ahead);
}

std::shared_ptr<PreparedPatch> TFullCheckThread::TakePreparedPatch(const std::string& present,
                                                                   const std::string& expected,
                                                                   const PatchBase& base,
                                                                   const std::string& out) {
  const uint32_t line = static_cast<uint32_t>(line_);
  const update::PatchEntry* patch =
      present.empty() || !pool_ ? nullptr : update::FindRunPatch(present, expected);
  // A patch fetched ahead for another present copy than the one found now, or read from another
  // place, is not the one to apply (what it made is not taken for the file).
  std::shared_ptr<PreparedPatch> prepared;
  if (auto ahead = patch_ahead_.find(line); ahead != patch_ahead_.end()) {
    if (patch != nullptr && ahead->second.path == patch->path && ahead->second.base == base &&
        ahead->second.out == out) {
      prepared = ahead->second.prepared;
      patch_ahead_.erase(ahead);
    } else {
      DropPatchAhead(line);
    }
  }
  if (patch == nullptr) return nullptr;
  const std::string body_file =
      IncomingBodyFor(config_.client_dir, lower_name_ + ".patch", expected);
  if (!prepared) {
    prepared = std::make_shared<PreparedPatch>();
    pool_->Add(PreparedPatchRequest(line, *patch, body_file, base, out, expected, prepared));
  }
  std::optional<net::FetchResult> result;
  while (!(result = pool_->Take(line, std::chrono::milliseconds(10)))) {
    if (Interrupted()) {
      pool_->Drop(line);
      platform::DeleteFile(out);
      return nullptr;
    }
    ScheduleFetches(line);
  }
  if (!result->ok) {
    // A cut body is kept for resuming only when the run stops; otherwise the copy stands in.
    if (result->stopped || Interrupted()) return nullptr;
    net::DeletePartial(body_file);
    LogFallback(name_, "the patch could not be fetched (" + result->error + ")");
    return nullptr;
  }
  if (!prepared->done) {
    platform::DeleteFile(out);
    if (prepared->error.empty() && Interrupted()) return nullptr;
    net::DeletePartial(body_file);
    LogFallback(name_, prepared->error.empty() ? "the patch was not applied" : prepared->error);
    return nullptr;
  }
  patch_used_ = patch;
  return prepared;
}

TFullCheckThread::FetchDecision TFullCheckThread::PatchAhead(uint32_t line, const std::string& s1,
                                                             const std::string& expected,
                                                             const update::PatchEntry& patch,
                                                             PatchBase base,
                                                             net::FetchRequest& request) {
  std::string out = PreparedOutPath(config_.client_dir, base, s1);
  auto prepared = std::make_shared<PreparedPatch>();
  request = PreparedPatchRequest(line, patch,
                                 IncomingBodyFor(config_.client_dir, s1 + ".patch", expected), base,
                                 out, expected, prepared);
  patch_ahead_[line] = {patch.path, std::move(base), std::move(out), std::move(prepared)};
  return FetchDecision::kFetch;
}

bool TFullCheckThread::PatchLooseFile(const std::string& present, const std::string& expected,
                                      const std::string& path) {
  PatchBase base;
  base.path = path;
  const std::string out = PreparedOutPath(config_.client_dir, base, lower_name_);
  if (!TakePreparedPatch(present, expected, base, out)) return false;
  // The copy is on the disk with the listed MD5: it takes the file's name, as a whole copy does.
  std::string error;
  if (!platform::RenameReplace(out, path, &error)) {
    platform::DeleteFile(out);
    LogFallback(name_, "cannot replace the file: " + error);
    return false;
  }
  update::CountPatchSaving(*patch_used_);
  return true;
}

bool TFullCheckThread::PatchArchiveEntry(int idx, const std::string& present,
                                         const std::string& expected) {
  if (idx < 0) {
    // No present copy: a patch fetched ahead for one is let go.
    DropPatchAhead(static_cast<uint32_t>(line_));
    return false;
  }
  OpenArchive& archive = Archive(current_archive_);
  PatchBase base;
  base.loose = false;
  base.path = archive.stream->PckFileName();
  base.entry = archive.table[static_cast<size_t>(idx)];
  const std::string out = PreparedOutPath(config_.client_dir, base, lower_name_);
  std::shared_ptr<PreparedPatch> prepared = TakePreparedPatch(present, expected, base, out);
  if (!prepared) return false;
  // Stored as a fetched copy is: from the prepared file when packed, else as it is.
  unzipped_size_ = prepared->size;
  store_raw_ = prepared->raw;
  try {
    if (store_raw_) {
      raw_ = platform::ReadWholeFile(out);
      platform::DeleteFile(out);
    } else {
      store_file_ = out;  // deleted once stored
    }
  } catch (const std::exception& e) {
    platform::DeleteFile(out);
    LogFallback(name_, e.what());
    return false;
  }
  update::CountPatchSaving(*patch_used_);
  return true;
}

}  // namespace verify
