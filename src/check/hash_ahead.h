#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pck/format.h"
#include "pck/pck_stream.h"

namespace verify {

// Hashes the files of the coming list lines on worker threads while the engine handles the
// current one, so that reading, inflating and hashing use every core. The engine still takes the
// lines in order and decides; a digest computed ahead is used only when the file it describes has
// not changed since (the engine compares the entry, and never uses one for a file it wrote).
class HashAhead {
 public:
  struct Job {
    uint32_t line = 0;
    bool loose = false;
    std::string path;           // archive (.pck) or loose file, program path
    pck::fileTableEntry entry;  // archive entries: the entry as it was when the job was made
    // Result.
    bool done = false;
    std::string digest;  // 32 upper-case hex digits; empty when the file could not be read
  };

  // With `light_worker`, one more worker takes only loose files and small archive entries (the
  // others take any job).
  explicit HashAhead(int workers, bool light_worker = false);
  // Abandons what is queued, makes the workers give up the files they are hashing (within a
  // block), and joins them: a stopped run does not wait for a long file to be hashed.
  ~HashAhead();
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // Queues a job unless one for that line exists.
  void Add(std::unique_ptr<Job> job);
  // The same for several, under one lock and one wake-up of the workers; how many were queued.
  size_t Add(std::vector<std::unique_ptr<Job>> jobs);
  bool Has(uint32_t line) const;
  // Moves the job of `line` ahead of every other unless a worker has it; false when there is none.
  bool Hurry(uint32_t line);
  // Queues a job ahead of every other (or moves the one for its line there, unless started).
  void AddFirst(std::unique_ptr<Job> job);
  // Waits for the job of `line` and takes its result; nothing when no job was queued for it.
  // While it waits it calls `while_waiting` now and then (outside the lock), so that the caller
  // can queue more lines and keep the workers busy behind a long job; when that returns false it
  // gives up and returns nothing (the job is left to be dropped). A caller that has to wait is
  // woken once the job is done and the kTakeBatch - 1 after it are done too (or one of them is
  // far back in the queue, or there are no more, or the queue runs low), so that it takes them
  // one after the other without a wake-up each.
  std::unique_ptr<Job> Take(uint32_t line, const std::function<bool()>& while_waiting = {});
  // A copy of the job of `line` once it is done (it stays for Take); nothing before.
  std::optional<Job> Peek(uint32_t line) const;
  // True while a job for `line` is queued or being hashed.
  bool Unfinished(uint32_t line) const;
  // Drops every job of lines before `line` (they were skipped or handled otherwise).
  void DropBefore(uint32_t line);
  // Drops every job that reads `path` (the archive is about to change under it).
  void DropPath(const std::string& path);
  size_t Pending() const;
  // Jobs queued that no worker has started yet.
  size_t Waiting() const;
  // How many times Take was woken because its batch was done (for tests).
  size_t BatchWakeups() const;

  static constexpr size_t kTakeBatch = 16;

 private:
  void Work(bool light);
  // Takes the next jobs for a worker (the lock held) and marks them running; nothing when a light
  // worker finds only large entries queued.
  std::vector<Job*> TakeBatch(bool light);
  // Publishes a job's result.
  void Finish(Job* job, std::string digest);
  // Publishes the results of several jobs at once.
  void Finish(const std::vector<Job*>& jobs, std::vector<std::string>& digests);
  // With the lock held: marks `job` done and says whether a waiter has to be woken for it.
  bool Publish(Job* job, std::string digest);
  // With the lock held: whether the waiting Take has its batch (or has to refill the queue).
  bool TakerReady() const;
  // The digest of what `job` names; empty when it cannot be read or the workers are stopping.
  std::string Hash(const Job& job,
                   std::map<std::string, std::unique_ptr<pck::TPckStream>>& streams);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;                         // waiting for a worker
  std::map<uint32_t, std::unique_ptr<Job>> jobs_;  // by line
  std::map<uint32_t, int> running_;                // lines being hashed now
  // Take waiting for `awaited_` (and the jobs after it); it refills below `refill_below_` jobs.
  bool taking_ = false;
  uint32_t awaited_ = 0;
  size_t refill_below_ = 0;
  size_t batch_wakeups_ = 0;
  int drop_waiters_ = 0;  // DropBefore and DropPath waiting for a running job
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> workers_;
};

}  // namespace verify
