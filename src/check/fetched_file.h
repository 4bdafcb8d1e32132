#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/transfer_pool.h"

namespace verify {

// The incoming copies of a run that are written but not yet flushed. Each takes a ticket once its
// last byte is written; a thread of its own syncs the file system, one sync after the other while
// tickets come in, each covering every copy written before it began (a batch of copies costs one
// wait for the disk, and the batches grow as the disk slows). Before a copy takes its target's
// name, Ensure waits for the sync that covers it. Any thread may take tickets and wait.
class BatchFlush {
 public:
  BatchFlush() = default;
  ~BatchFlush();  // waits for a sync under way
  BatchFlush(const BatchFlush&) = delete;
  BatchFlush& operator=(const BatchFlush&) = delete;

  // Whether copies may be left to the batch: false where the file system cannot be synced whole,
  // or the thread cannot be had; each copy is then flushed itself.
  bool Start();
  // The ticket of a copy written in full at `path` (Start returned true).
  uint64_t Written(const std::string& path);
  // Returns once the copy of `ticket` is on the disk; raises platform::Error when the sync that
  // was to cover it failed.
  void Ensure(uint64_t ticket);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t written_ = 0;    // the last ticket taken
  uint64_t attempted_ = 0;  // every ticket up to this one has had its sync
  std::vector<std::pair<uint64_t, uint64_t>> failed_;  // tickets (from, to] whose sync failed
  std::string error_;                                  // the last failed sync's reason
  std::string folder_;                                 // where the last copy was written
  bool quit_ = false;
  bool started_ = false;
  std::thread thread_;
};

// Expands the fetched body of a loose client file into its incoming copy `temp`, hashing what it
// writes, and puts the copy on the disk when its MD5 is `expected` (so that it may take the
// target's name at once). The body is the result's own or, when it is in its file, `body_file`'s
// (left in place: it is deleted once the line is done). A body that would expand past
// update::ExpansionLimit is refused as soon as it gets there (a bomb writes no more than that).
// Fills `r.prepared`: done with the digest, or the expansion's error (the copy deleted); neither
// when `stopping` turned true (nor a copy: asked before the copy is created, so that a step that
// is to give up leaves `temp` alone). With a `batch` that is available, a right copy is only sent
// on its way to the disk and its ticket left in `r.prepared.flush_ticket` (see BatchFlush).
// Runs on the transfer pool's prepare workers, ahead of the line's turn.
void PrepareFetchedFile(net::FetchResult& r, const std::string& body_file, const std::string& temp,
                        const std::string& expected, const std::function<bool()>& stopping,
                        BatchFlush* batch = nullptr);

// The transfer of a loose client file that is listed with `expected` and brought in through
// `temp`, its body prepared as above (`batch` outlives the request).
net::FetchRequest FetchedFileRequest(uint32_t line, std::string remote, std::string body_file,
                                     std::string temp, std::string expected,
                                     BatchFlush* batch = nullptr);

}  // namespace verify
