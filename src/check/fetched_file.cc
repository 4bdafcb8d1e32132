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

bool BatchFlush::platform_can_sync(std::string_view folder) {
  return platform::CanSyncFileSystem(folder);
}

void BatchFlush::Ensure(uint64_t ticket, const std::string& path) {
  // A failed sync may have lost any copy written before it began, and a later sync does not say
  // so again (the system reports a lost write once): those copies are never on the disk for sure.
  if (ticket <= failed_) {
    throw platform::Error("Cannot flush \"" + path + "\": " + failure_, platform::ErrorCause::kIo,
                          path);
  }
  if (ticket <= synced_) return;
  // Every copy whose ticket is taken by now has been written: the sync covers it too.
  const uint64_t upto = written_.load();
  std::string error;
  if (!platform::SyncFileSystemOf(platform::DirectoryOf(path), &error)) {
    failed_ = upto;
    failure_ = error;
    throw platform::Error("Cannot flush \"" + path + "\": " + error, platform::ErrorCause::kIo,
                          path);
  }
  synced_ = upto;
}

IncomingCopy::IncomingCopy(const std::string& temp) : temp_(temp) {
  platform::CreateDirectories(platform::DirectoryOf(temp));
  out_ = platform::FileStream::Open(temp, platform::OpenMode::kCreate);
}

void IncomingCopy::Write(const uint8_t* data, size_t size) {
  out_->WriteAll(data, static_cast<int64_t>(size));
  md5_.Update(data, size);
  written_ += size;
  if (written_ - written_back_ >= kWriteBackStep) {
    out_->StartWriteBack();
    written_back_ = written_;
  }
}

void IncomingCopy::Finish(net::PreparedBody& prepared, const std::string& expected,
                          BatchFlush* batch) {
  prepared.digest = md5_.FinishHex();
  prepared.done = true;
  // On disk before it takes the target's name: a crash then leaves the old file or the new one,
  // never a name without its data.
  if (prepared.digest != expected) return;
  try {
    if (batch && batch->Available()) {
      // Flushed with the others of its batch before it takes the target's name.
      out_->StartWriteBack();
      out_.reset();
      prepared.flush_ticket = batch->Written();
      return;
    }
    out_->Flush();
  } catch (const std::exception& e) {
    prepared.store_error = shell::ErrorText(e);
    prepared.detail = e.what();
    out_.reset();
    platform::DeleteFile(temp_);
  }
}

void SetExpandError(net::PreparedBody& prepared, const std::exception& e) {
  prepared.error = platform::CauseOf(e) == platform::ErrorCause::kOther
                       ? std::string(shell::error_text::kBadData)
                       : shell::ErrorText(e);
  prepared.detail = e.what();
}

void PrepareFetchedFile(net::FetchResult& r, const std::string& body_file, const std::string& temp,
                        const std::string& expected, const std::function<bool()>& stopping,
                        BatchFlush* batch) {
  r.prepared = net::PreparedBody();
  // A step that is to give up touches no file: the incoming copy's name may belong to a later
  // request for the same file by now.
  if (stopping()) return;
  try {
    IncomingCopy copy(temp);
    pck::SinkStream tee([&](const uint8_t* data, size_t size) {
      if (stopping()) throw Stopped();
      copy.Write(data, size);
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
    copy.Finish(r.prepared, expected, batch);
  } catch (const Stopped&) {
    platform::DeleteFile(temp);
  } catch (const std::exception& e) {
    SetExpandError(r.prepared, e);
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
