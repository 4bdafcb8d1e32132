#include "check/hash_ahead.h"

#include <algorithm>
#include <chrono>

#include "pck/entry_codec.h"
#include "pck/stream.h"
#include "platform/file_stream.h"
#include "update/engine_reporter.h"
#include "update/md5.h"

namespace verify {
namespace {
constexpr size_t kRefillBelow = 8;
// At most this many jobs taken at once by a worker (small entries and what lies between them).
constexpr size_t kBatchJobs = 16;
// Raised inside a hash when the workers are told to stop.
struct Stopping {};
}  // namespace

HashAhead::HashAhead(int workers, bool light_worker) {
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(false); });
  if (light_worker && workers > 0) workers_.emplace_back([this] { Work(true); });
}

HashAhead::~HashAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void HashAhead::Add(std::unique_ptr<Job> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.count(job->line) != 0) return;
    Job* raw = job.get();
    jobs_[job->line] = std::move(job);
    queue_.push_back(raw);
  }
  wake_.notify_one();
}

size_t HashAhead::Add(std::vector<std::unique_ptr<Job>> jobs) {
  size_t added = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::unique_ptr<Job>& job : jobs) {
      if (!job || jobs_.count(job->line) != 0) continue;
      Job* raw = job.get();
      jobs_[job->line] = std::move(job);
      queue_.push_back(raw);
      ++added;
    }
  }
  if (added == 1) wake_.notify_one();
  if (added > 1) wake_.notify_all();
  return added;
}

bool HashAhead::Hurry(uint32_t line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = jobs_.find(line);
    if (it == jobs_.end()) return false;
    Job* job = it->second.get();
    if (job->done || running_.count(line) != 0) return true;
    auto q = std::find(queue_.begin(), queue_.end(), job);
    if (q == queue_.begin()) return true;
    if (q != queue_.end()) queue_.erase(q);
    queue_.push_front(job);
  }
  wake_.notify_one();
  return true;
}

bool HashAhead::Has(uint32_t line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.count(line) != 0;
}

size_t HashAhead::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

size_t HashAhead::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

size_t HashAhead::BatchWakeups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batch_wakeups_;
}

bool HashAhead::TakerReady() const {
  if (!taking_) return false;
  if (refill_below_ > 0 && queue_.size() < refill_below_) return true;
  auto it = jobs_.find(awaited_);
  if (it == jobs_.end()) return true;  // dropped: nothing to wait for
  if (!it->second->done) return false;
  // The batch goes on while the jobs after it are done, being hashed or next in the queue; one
  // further back may be far off (queued behind many others), and ends it.
  const auto next = queue_.begin() + static_cast<std::ptrdiff_t>(std::min(
                                         queue_.size(), std::max<size_t>(workers_.size(), 1)));
  for (size_t n = 1; n < kTakeBatch; ++n) {
    if (++it == jobs_.end()) return true;  // nothing more queued: the batch ends here
    const Job* job = it->second.get();
    if (job->done) continue;
    return running_.count(it->first) == 0 && std::find(queue_.begin(), next, job) == next;
  }
  return true;
}

void HashAhead::AddFirst(std::unique_ptr<Job> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Job* raw = nullptr;
    auto it = jobs_.find(job->line);
    if (it == jobs_.end()) {
      raw = job.get();
      jobs_[job->line] = std::move(job);
    } else {
      raw = it->second.get();
      if (raw->done || running_.count(raw->line) != 0) return;
      for (auto q = queue_.begin(); q != queue_.end(); ++q) {
        if (*q == raw) {
          queue_.erase(q);
          break;
        }
      }
    }
    queue_.push_front(raw);
  }
  wake_.notify_one();
}

std::unique_ptr<HashAhead::Job> HashAhead::Take(uint32_t line,
                                                const std::function<bool()>& while_waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = jobs_.find(line);
  if (it == jobs_.end()) return nullptr;
  Job* job = it->second.get();
  // Behind a long job the other workers empty the queue: the caller is asked for more when a job
  // ends with the queue run low, not only every 20 ms. A job found unfinished is waited for with
  // the ones after it: the workers wake the caller once per batch, not once per line.
  size_t low = kRefillBelow;
  while (!job->done) {
    taking_ = true;
    awaited_ = line;
    refill_below_ = while_waiting ? low : 0;
    const bool woken =
        done_.wait_for(lock, std::chrono::milliseconds(20), [&] { return TakerReady(); });
    taking_ = false;
    if (woken) ++batch_wakeups_;
    if (job->done) break;  // a batch not complete after the wait is taken as far as it is done
    if (!while_waiting) continue;
    lock.unlock();
    const bool keep_waiting = while_waiting();
    lock.lock();
    if (!keep_waiting) return nullptr;            // the job stays until it is dropped
    low = std::min(kRefillBelow, queue_.size());  // nothing more to queue: wait for it to drop
  }
  std::unique_ptr<Job> out = std::move(jobs_[line]);
  jobs_.erase(line);
  return out;
}

std::optional<HashAhead::Job> HashAhead::Peek(uint32_t line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(line);
  if (it == jobs_.end() || !it->second->done) return std::nullopt;
  return *it->second;
}

bool HashAhead::Unfinished(uint32_t line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(line);
  return it != jobs_.end() && !it->second->done;
}

void HashAhead::DropBefore(uint32_t line) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto it = jobs_.begin(); it != jobs_.end() && it->first < line;) {
    Job* job = it->second.get();
    if (running_.count(it->first) != 0) {
      ++drop_waiters_;
      done_.wait(lock, [&] { return job->done; });
      --drop_waiters_;
    }
    for (auto q = queue_.begin(); q != queue_.end(); ++q) {
      if (*q == job) {
        queue_.erase(q);
        break;
      }
    }
    it = jobs_.erase(it);
  }
}

void HashAhead::DropPath(const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Job* job = it->second.get();
    if (job->path != path) {
      ++it;
      continue;
    }
    if (running_.count(it->first) != 0) {
      ++drop_waiters_;
      done_.wait(lock, [&] { return job->done; });
      --drop_waiters_;
    }
    for (auto q = queue_.begin(); q != queue_.end(); ++q) {
      if (*q == job) {
        queue_.erase(q);
        break;
      }
    }
    it = jobs_.erase(it);
  }
}

std::string HashAhead::Hash(const Job& job,
                            std::map<std::string, std::unique_ptr<pck::TPckStream>>& streams) {
  update::Md5 md5;
  auto update = [&](const void* data, size_t size) {
    if (stopping_) throw Stopping{};
    md5.Update(data, size);
  };
  try {
    if (job.loose) {
      // As update::FileMD5, a block at a time.
      auto file = platform::FileStream::Open(job.path, platform::OpenMode::kReadShared);
      const int64_t file_size = file->Size();
      const int64_t size = std::min<int64_t>(std::max<int64_t>(file_size, 4095) + 1, 1 << 20);
      std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
      for (;;) {
        const int64_t got = file->Read(buffer.get(), size);
        if (got > 0) update(buffer.get(), static_cast<size_t>(got));
        if (got < size) break;
      }
      if (file->Position() < file_size) return std::string();  // a read error
    } else {
      // As pck::EntryMD5Hex: the digest of what the entry expands to.
      auto& stream = streams[job.path];
      if (!stream) {
        stream = std::make_unique<pck::TPckStream>(job.path, platform::OpenMode::kReadShared);
      }
      pck::SinkStream sink([&](const uint8_t* data, size_t size) { update(data, size); });
      pck::WriteEntryTo(*stream, job.entry, sink, pck::AskThrough(update::LauncherReporter()));
    }
    return md5.FinishHex();
  } catch (const Stopping&) {
    return std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

bool HashAhead::Publish(Job* job, std::string digest) {
  job->digest = std::move(digest);
  job->done = true;
  running_.erase(job->line);
  return drop_waiters_ > 0 || TakerReady();
}

void HashAhead::Finish(Job* job, std::string digest) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = Publish(job, std::move(digest));
  }
  if (wake) done_.notify_all();
}

void HashAhead::Finish(const std::vector<Job*>& jobs, std::vector<std::string>& digests) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < jobs.size(); ++i) wake = Publish(jobs[i], std::move(digests[i])) || wake;
  }
  if (wake) done_.notify_all();
}

std::vector<HashAhead::Job*> HashAhead::TakeBatch(bool light) {
  // Called with the lock held. A small archive entry is taken with the jobs after it, up to
  // kBatchJobs (its archive's small entries then share one watched step); any other job alone.
  auto batchable = [](const Job* job) { return !job->loose && pck::BatchableEntry(job->entry); };
  auto first = queue_.begin();
  if (light) {
    first = std::find_if(queue_.begin(), queue_.end(),
                         [&](const Job* job) { return job->loose || batchable(job); });
  }
  if (first == queue_.end()) return {};
  std::vector<Job*> batch{*first};
  auto at = queue_.erase(first);
  if (batchable(batch.front())) {
    uint64_t stored = batch.front()->entry.fileDataCompressedSize;
    while (batch.size() < kBatchJobs && at != queue_.end()) {
      Job* next = *at;
      if (!next->loose && !batchable(next)) break;  // a large entry goes to a worker of its own
      if (!next->loose) {
        stored += next->entry.fileDataCompressedSize;
        if (stored > pck::kBatchStoredLimit) break;
      }
      batch.push_back(next);
      at = queue_.erase(at);
    }
  }
  for (Job* job : batch) running_[job->line] = 1;
  return batch;
}

void HashAhead::Work(bool light) {
  // Each worker reads archives through streams of its own.
  std::map<std::string, std::unique_ptr<pck::TPckStream>> streams;
  for (;;) {
    std::vector<Job*> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] {
        if (stopping_) return true;
        if (queue_.empty()) return false;
        batch = TakeBatch(light);
        // Only large entries queued: the wake-up this worker took is passed on to one that takes
        // any job (the light worker is the only one that declines).
        if (batch.empty()) wake_.notify_one();
        return !batch.empty();
      });
      if (stopping_) {
        for (Job* job : batch) running_.erase(job->line);
        return;
      }
    }
    // The batch's small entries first, one step per archive, in the order of their lines.
    std::vector<Job*> rest;
    std::map<std::string, std::vector<Job*>> by_archive;
    for (Job* job : batch) {
      if (!job->loose && pck::BatchableEntry(job->entry)) {
        by_archive[job->path].push_back(job);
      } else {
        rest.push_back(job);
      }
    }
    for (auto& [path, jobs] : by_archive) {
      if (jobs.size() < 2) {
        rest.insert(rest.begin(), jobs.begin(), jobs.end());
        continue;
      }
      std::vector<pck::fileTableEntry> entries;
      for (const Job* job : jobs) entries.push_back(job->entry);
      std::vector<std::string> digests;
      bool given_up = false;
      try {
        if (stopping_) throw Stopping{};
        auto& stream = streams[path];
        if (!stream)
          stream = std::make_unique<pck::TPckStream>(path, platform::OpenMode::kReadShared);
        digests = pck::EntriesMD5Hex(*stream, entries, pck::AskThrough(update::LauncherReporter()));
      } catch (const Stopping&) {
        given_up = true;
      } catch (const std::exception&) {
        given_up = true;  // a hung step given up, or an archive that cannot be read: no digests
      }
      if (given_up) digests.assign(jobs.size(), std::string());
      // What the batch could not do goes the single-entry way, which reports as it always did.
      for (size_t i = 0; i < jobs.size(); ++i) {
        if (!given_up && digests[i].empty()) digests[i] = Hash(*jobs[i], streams);
      }
      Finish(jobs, digests);
    }
    std::sort(rest.begin(), rest.end(),
              [](const Job* a, const Job* b) { return a->line < b->line; });
    for (Job* job : rest) Finish(job, Hash(*job, streams));
  }
}

}  // namespace verify
