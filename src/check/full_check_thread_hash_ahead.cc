// Hashing ahead: the coming lines' files are hashed on worker threads while the engine works.
#include "check/full_check_thread.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "update/archive_templates.h"
#include "update/list_file.h"

namespace verify {

void TFullCheckThread::ScheduleAhead() {
  const auto& list = *md5list;
  if (list.empty()) return;
  const uint32_t from = static_cast<uint32_t>(line_) + 1;
  const uint32_t to =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{from} + kAheadReach, list.size() - 1));
  // Lines passed over because their archive was not open yet are looked at again once one opens.
  size_t open = 0;
  for (const OpenArchive& archive : archives_) open += archive.opened && archive.stream ? 1 : 0;
  const bool opened = open != archives_open_;
  if (opened) {
    archives_open_ = open;
    scheduled_until_ = from;
  }
  // The lines are queued a bundle at a time: one lock and one wake-up of the workers for all.
  // Before an archive is opened the workers are given enough to last while it is, and once it is,
  // its coming lines are queued even behind all that.
  const size_t limit = open < archives_.size() && OpensArchive(line_) ? kAheadOpening : kAheadLines;
  size_t room = opened ? kAheadLines : limit - std::min(limit, ahead_->Waiting());
  uint32_t b = std::max(from, scheduled_until_);
  while (room > 0 && b <= to) {
    std::vector<std::unique_ptr<HashAhead::Job>> jobs;
    for (; b <= to && jobs.size() < room; ++b) {
      std::string name, expected;
      update::SplitListLine(list[b], name, expected);
      const std::string s = update::UnescapeListName(name);
      if (s.empty() || !update::IsSafeListName(s)) continue;
      const std::string s1 = platform::LowerCase(s);
      if (s1.find_first_of("?*") != std::string::npos) continue;
      auto job = std::make_unique<HashAhead::Job>();
      job->line = b;
      const int i = update::FindTemplateIndex(*config_.archives, s1);
      if (i >= 0) {
        const OpenArchive& archive = Archive(i);
        // An archive the run has not opened yet is validated by the engine first.
        if (!archive.opened || !archive.stream) continue;
        auto found = archive.names.find(update::StripRemovePath(Template(i), s1));
        if (found == archive.names.end()) continue;
        job->path = archive.stream->PckFileName();
        job->entry = archive.table[static_cast<size_t>(found->second)];
      } else {
        job->loose = true;
        job->path = config_.client_dir + "element\\" + s;
        if (Written(job->path)) continue;
      }
      jobs.push_back(std::move(job));
    }
    // A line queued already (looked at again once an archive opened) takes no room.
    room -= std::min(room, ahead_->Add(std::move(jobs)));
  }
  scheduled_until_ = std::max(scheduled_until_, b);
}

bool TFullCheckThread::OpensArchive(uint32_t line) {
  std::string name, expected;
  update::SplitListLine((*md5list)[line], name, expected);
  const int i = update::FindTemplateIndex(*config_.archives,
                                          platform::LowerCase(update::UnescapeListName(name)));
  return i >= 0 && !Archive(i).opened;
}

bool TFullCheckThread::DigestAhead(bool loose, const std::string& path,
                                   const pck::fileTableEntry* entry, std::string& digest) {
  if (!ahead_) return false;
  if (loose && Written(path)) return false;
  // The engine hashes nothing itself while workers run: a file not started yet goes first, and
  // while the engine waits for it, it keeps the others' queue filled.
  const uint32_t line = static_cast<uint32_t>(line_);
  if (!ahead_->Hurry(line)) {
    auto job = std::make_unique<HashAhead::Job>();
    job->line = line;
    job->loose = loose;
    job->path = path;
    if (entry != nullptr) job->entry = *entry;
    ahead_->AddFirst(std::move(job));
  }
  std::unique_ptr<HashAhead::Job> job = ahead_->Take(line, [this] {
    if (shell::App().StopRequested) return false;  // the line is not finished; the run stops
    ScheduleAhead();
    return true;
  });
  if (!job || job->loose != loose || job->path != path || job->digest.empty()) return false;
  if (loose && Written(path)) return false;
  if (!loose && (entry == nullptr || job->entry.fileDataOffset != entry->fileDataOffset ||
                 job->entry.fileDataCompressedSize != entry->fileDataCompressedSize ||
                 job->entry.fileDataDecompressedSize != entry->fileDataDecompressedSize)) {
    return false;
  }
  digest = std::move(job->digest);
  return true;
}

namespace {

uint64_t WrittenKey(const std::string& path) {
  uint64_t h = 14695981039346656037u;  // FNV-1a
  for (unsigned char c : platform::LowerCase(path)) h = (h ^ c) * 1099511628211u;
  return h;
}

}  // namespace

void TFullCheckThread::MarkWritten(const std::string& path) {
  written_.insert(WrittenKey(path));
  folders_.Changed(path);
}

bool TFullCheckThread::Written(const std::string& path) const {
  return written_.count(WrittenKey(path)) != 0;
}

}  // namespace verify
