#include "check/fetched_file.h"

#include <memory>

#include "net/transfer_limits.h"
#include "pck/entry_codec.h"
#include "pck/stream.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "shell/error_texts.h"
#include "update/md5.h"

namespace verify {
namespace {

// The copy is sent on to the disk in pieces while it is written, so that the flush before it
// replaces the client's file waits for the last piece only.
constexpr uint64_t kWriteBackStep = uint64_t{8} << 20;

struct Stopped {};

}  // namespace

BatchFlush::~BatchFlush() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BatchFlush::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return true;
  if (quit_ || !platform::CanSyncFileSystem()) return false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    return false;
  }
  started_ = true;
  return true;
}

uint64_t BatchFlush::Written(const std::string& path) {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = platform::DirectoryOf(path);
    ticket = ++written_;
  }
  cv_.notify_all();
  return ticket;
}

void BatchFlush::Ensure(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return attempted_ >= ticket || quit_; });
  bool failed = attempted_ < ticket;
  for (const auto& [from, to] : failed_) failed = failed || (ticket > from && ticket <= to);
  if (failed) {
    throw platform::Error("Cannot flush \"" + folder_ + "\": " + error_, platform::ErrorCause::kIo,
                          folder_);
  }
}

void BatchFlush::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || written_ > attempted_; });
    if (quit_) return;
    // Every copy whose ticket is taken by now has been written: this sync covers it.
    const uint64_t upto = written_;
    const std::string folder = folder_;
    lock.unlock();
    std::string error;
    const bool synced = platform::SyncFileSystemOf(folder, &error);
    lock.lock();
    if (!synced) {
      failed_.emplace_back(attempted_, upto);
      error_ = error;
    }
    attempted_ = upto;
    cv_.notify_all();
  }
}

void PrepareFetchedFile(net::FetchResult& r, const std::string& body_file, const std::string& temp,
                        const std::string& expected, const std::function<bool()>& stopping,
                        BatchFlush* batch) {
  r.prepared = net::PreparedBody();
  // A step that is to give up touches no file: the incoming copy's name may belong to a later
  // request for the same file by now.
  if (stopping()) return;
  update::Md5 md5;
  try {
    platform::CreateDirectories(platform::DirectoryOf(temp));
    std::unique_ptr<platform::FileStream> out =
        platform::FileStream::Open(temp, platform::OpenMode::kCreate);
    uint64_t written = 0, written_back = 0;
    pck::SinkStream tee([&](const uint8_t* data, size_t size) {
      if (stopping()) throw Stopped();
      out->WriteAll(data, static_cast<int64_t>(size));
      md5.Update(data, size);
      written += size;
      if (written - written_back >= kWriteBackStep) {
        out->StartWriteBack();
        written_back = written;
      }
    });
    // Nothing to expand for an empty body: the file is empty.
    if (r.in_file) {
      pck::FileStreamAdapter in(body_file, platform::OpenMode::kReadShared);
      const uint64_t size = static_cast<uint64_t>(in.Size());
      if (size > 0) pck::ExpandToStream(in, tee, size, net::ExpansionLimit(size));
    } else if (!r.body.empty()) {
      pck::ViewStream in(r.body);
      pck::ExpandToStream(in, tee, r.body.size(), net::ExpansionLimit(r.body.size()));
    }
    std::string().swap(r.body);
    r.prepared.digest = md5.FinishHex();
    r.prepared.done = true;
    // On disk before it takes the target's name: a crash then leaves the old file or the new one,
    // never a name without its data.
    if (r.prepared.digest == expected) {
      try {
        if (batch && batch->Start()) {
          // Flushed with the others of its batch before it takes the target's name.
          out->StartWriteBack();
          out.reset();
          r.prepared.flush_ticket = batch->Written(temp);
          return;
        }
        out->Flush();
      } catch (const std::exception& e) {
        r.prepared.store_error = shell::ErrorText(e);
        r.prepared.detail = e.what();
        out.reset();
        platform::DeleteFile(temp);
      }
    }
  } catch (const Stopped&) {
    platform::DeleteFile(temp);
  } catch (const std::exception& e) {
    // A body that does not expand is damaged, whatever the codec calls it.
    r.prepared.error = platform::CauseOf(e) == platform::ErrorCause::kOther
                           ? std::string(shell::error_text::kBadData)
                           : shell::ErrorText(e);
    r.prepared.detail = e.what();
    platform::DeleteFile(temp);
  }
}

net::FetchRequest FetchedFileRequest(uint32_t line, std::string remote, std::string body_file,
                                     std::string temp, std::string expected, BatchFlush* batch) {
  net::FetchRequest request;
  request.line = line;
  request.remote_path = std::move(remote);
  request.body_file = body_file;
  request.prepare = [body_file, temp = std::move(temp), expected = std::move(expected), batch](
                        net::FetchResult& r, const std::function<bool()>& stopping) {
    PrepareFetchedFile(r, body_file, temp, expected, stopping, batch);
  };
  return request;
}

}  // namespace verify
