#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/transfer_pool.h"
#include "platform/file_stream.h"
#include "update/md5.h"

namespace verify {

// The incoming copies of a run that are written but not yet flushed. Each takes a ticket once its
// last byte is written; before a copy takes its target's name, Ensure makes it durable with one
// sync of the file system, which covers every copy written before it began, so that a batch of
// copies costs one wait for the disk. Tickets are taken on any thread, Ensure on one.
class BatchFlush {
 public:
  // Copies go into the file system of `folder`.
  explicit BatchFlush(std::string_view folder) : available_(platform_can_sync(folder)) {}
  // False where the file system cannot be synced as a whole: each copy is then flushed itself.
  bool Available() const { return available_; }
  uint64_t Written() { return ++written_; }
  // The copy of `ticket` (in the file system of `path`) is on the disk once this returns; raises
  // platform::Error when the sync fails, or when one that was to cover the copy failed before.
  void Ensure(uint64_t ticket, const std::string& path);

 private:
  const bool available_;
  static bool platform_can_sync(std::string_view folder);
  std::atomic<uint64_t> written_{0};
  uint64_t synced_ = 0;  // every ticket up to this one is on the disk
  uint64_t failed_ = 0;  // a sync that failed was to cover every ticket up to this one
  std::string failure_;  // what that sync reported
};

// The incoming copy of a loose client file while its body is expanded into it: each piece is
// written and hashed, and the copy is sent on to the disk in steps, so that its flush waits for
// the last piece only. Opening it creates its folder.
class IncomingCopy {
 public:
  explicit IncomingCopy(const std::string& temp);
  void Write(const uint8_t* data, size_t size);
  uint64_t Written() const { return written_; }
  // Fills `prepared` with the digest and, when it is `expected`, puts the copy on the disk (or,
  // with a `batch` that is available, sends it on its way and leaves its ticket); a copy that
  // cannot be kept is deleted and its error is the store error.
  void Finish(net::PreparedBody& prepared, const std::string& expected, BatchFlush* batch);

 private:
  std::string temp_;
  std::unique_ptr<platform::FileStream> out_;
  update::Md5 md5_;
  uint64_t written_ = 0;
  uint64_t written_back_ = 0;
};

// A body that could not be expanded: damaged, whatever the codec calls it, unless the disk or
// the system failed.
void SetExpandError(net::PreparedBody& prepared, const std::exception& e);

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
