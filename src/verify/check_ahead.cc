// Hashing ahead: the coming lines' files are hashed on worker threads while the engine works.
#include <thread>

#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "verify/full_check_thread.h"

namespace verify {
namespace {

// Negative means not set, which leaves the choice to HashAheadWorkers; 0 is a real setting and is
// returned as it is.
std::atomic<int> g_workers{-1};

}  // namespace

int HashAheadWorkers() {
  int n = g_workers;
  if (n >= 0) return n;
  unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown.
  return hw == 0 ? 1 : static_cast<int>(hw);
}

void SetHashAheadWorkers(int workers) { g_workers = workers; }

// Both ends are included, and scheduled_until_ is the first line not yet looked at, so overlapping
// windows queue a line once: after 10 to 20 it is 21, and a call for 15 to 25 starts there.
// Skipped lines are not tried again.
void TFullCheckThread::ScheduleAhead(uint32_t from, uint32_t to) {
  const auto& list = *md5list;
  uint32_t b = std::max(from, scheduled_until_);
  for (; b <= to; ++b) {
    std::string name, expected;
    update::SplitListLine(list[b], name, expected);
    const std::string s = update::UnescapeListName(name);
    if (s.empty() || !update::IsSafeListName(s)) continue;
    const std::string s1 = platform::LowerCase(s);
    if (s1.find_first_of("?*") != std::string::npos) continue;
    auto job = std::make_unique<HashAhead::Job>();
    job->line = b;
    const int i = update::FindTemplateIndex(s1);
    if (i >= 0) {
      const update::PckTemplate& tmpl = update::ArchiveTemplates[static_cast<size_t>(i)];
      // An archive the run has not opened yet is validated by the engine first.
      if (!tmpl.initialized || !tmpl.f) continue;
      auto found = tmpl.d.find(update::StripRemovePath(tmpl, s1));
      if (found == tmpl.d.end()) continue;
      job->path = tmpl.f->PckFileName();
      // A copy of the entry, which DigestAhead compares with the current one.
      job->entry = tmpl.t[static_cast<size_t>(found->second)];
    } else {
      job->loose = true;
      job->path = shell::App().LauncherDir + "element\\" + s;
      if (written_.count(platform::LowerCase(job->path)) != 0) continue;
    }
    ahead_->Add(std::move(job));
  }
  scheduled_until_ = std::max(scheduled_until_, b);
}

// Takes the job of the current line a_, so it is used up even when refused. On false, digest is
// untouched.
bool TFullCheckThread::DigestAhead(bool loose, const std::string& path,
                                   const pck::fileTableEntry* entry, std::string& digest) {
  if (!ahead_) return false;
  std::unique_ptr<HashAhead::Job> job = ahead_->Take(static_cast<uint32_t>(a_));
  if (!job || job->loose != loose || job->path != path || job->digest.empty()) return false;
  // Checked again here, as the path may have entered written_ after the job was queued.
  if (loose && written_.count(platform::LowerCase(path)) != 0) return false;
  // A different offset or size means the digest belongs to other archive data.
  if (!loose && (entry == nullptr || job->entry.fileDataOffset != entry->fileDataOffset ||
                 job->entry.fileDataCompressedSize != entry->fileDataCompressedSize ||
                 job->entry.fileDataDecompressedSize != entry->fileDataDecompressedSize)) {
    return false;
  }
  digest = std::move(job->digest);
  return true;
}

}  // namespace verify
