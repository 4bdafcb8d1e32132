#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pck/format.h"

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

  explicit HashAhead(int workers);
  ~HashAhead();  // abandons what is queued and joins the workers
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // Queues a job unless one for that line exists.
  void Add(std::unique_ptr<Job> job);
  bool Has(uint32_t line) const;
  // Waits for the job of `line` and takes its result; nothing when no job was queued for it.
  std::unique_ptr<Job> Take(uint32_t line);
  // A copy of the job of `line` once it is done (it stays for Take); nothing before.
  std::optional<Job> Peek(uint32_t line) const;
  // Drops every job of lines before `line` (they were skipped or handled otherwise).
  void DropBefore(uint32_t line);
  // Drops every job that reads `path` (the archive is about to change under it).
  void DropPath(const std::string& path);
  size_t Pending() const;

 private:
  void Work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;                         // waiting for a worker
  std::map<uint32_t, std::unique_ptr<Job>> jobs_;  // by line
  std::map<uint32_t, int> running_;                // lines being hashed now
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace verify
