/*
 * Runs a pool of threads that compute MD5 digests of queued files for a caller that collects them
 * by line number. Add puts a job in jobs_, which owns it, and in queue_, which only points to it;
 * Work moves it through running_ to done. One mutex guards these containers and the results, while
 * hashing itself runs unlocked. Whatever removes a job must therefore first wait out a worker
 * still using it.
 */
#include "verify/hash_ahead.h"

#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "update/md5.h"

namespace verify {

HashAhead::HashAhead(int workers) {
  // Threads start at once and use the other members, which works because workers_ is declared last
  // and so is constructed after them.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

HashAhead::~HashAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // A worker in the middle of a file finishes it before it sees stopping_, so this can block for
  // that long.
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

bool HashAhead::Has(uint32_t line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.count(line) != 0;
}

size_t HashAhead::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

// Also gives nullptr for a job still queued, which it removes; only a running job is waited for.
std::unique_ptr<HashAhead::Job> HashAhead::Take(uint32_t line) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = jobs_.find(line);
  if (it == jobs_.end()) return nullptr;
  Job* job = it->second.get();
  // Not started yet: the caller hashes it itself rather than wait behind other jobs.
  if (!job->done && running_.count(line) == 0) {
    for (auto q = queue_.begin(); q != queue_.end(); ++q) {
      if (*q == job) {
        queue_.erase(q);
        break;
      }
    }
    jobs_.erase(it);
    return nullptr;
  }
  done_.wait(lock, [&] { return job->done; });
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

void HashAhead::DropBefore(uint32_t line) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto it = jobs_.begin(); it != jobs_.end() && it->first < line;) {
    Job* job = it->second.get();
    if (running_.count(it->first) != 0) {
      // The wait releases the mutex, but the iterator stays valid as long as no other thread
      // removes this job meanwhile.
      done_.wait(lock, [&] { return job->done; });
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
    if (running_.count(it->first) != 0) done_.wait(lock, [&] { return job->done; });
    for (auto q = queue_.begin(); q != queue_.end(); ++q) {
      if (*q == job) {
        queue_.erase(q);
        break;
      }
    }
    it = jobs_.erase(it);
  }
}

void HashAhead::Work() {
  // Each worker reads archives through streams of its own.
  std::map<std::string, std::unique_ptr<pck::TPckStream>> streams;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
      // Marked under the same lock as the pop, so no one can find the job neither queued, running
      // nor done.
      running_[job->line] = 1;
    }
    std::string digest;
    try {
      if (job->loose) {
        digest = update::FileMD5(job->path);
      } else {
        auto& stream = streams[job->path];
        if (!stream)
          stream = std::make_unique<pck::TPckStream>(job->path, platform::OpenMode::kReadShared);
        digest = pck::EntryMD5Hex(*stream, job->entry);
      }
    } catch (const std::exception&) {
      // A failed read still ends as done, with an empty digest; otherwise a waiter would never
      // wake.
      digest.clear();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->digest = std::move(digest);
      job->done = true;
      // Must precede the unlock: after it a waiter may free the job.
      running_.erase(job->line);
    }
    done_.notify_all();
  }
}

}  // namespace verify
