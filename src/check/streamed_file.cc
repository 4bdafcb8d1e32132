#include "check/streamed_file.h"

#include <memory>

#include "check/fetched_file.h"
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

struct Stopped {};

}  // namespace

void StreamFetchedFile(net::GrowingBody& body, net::PreparedBody& prepared, const std::string& temp,
                       const std::string& expected, const std::function<bool()>& stopping) {
  prepared = net::PreparedBody();
  // A step that is to give up touches no file: the incoming copy's name may belong to a later
  // request for the same file by now.
  if (stopping()) return;
  net::BodyFeed& feed = body.feed();
  try {
    IncomingCopy copy(temp);
    pck::SinkStream tee([&](const uint8_t* data, size_t size) {
      if (stopping()) throw Stopped();
      // What a whole body of the length received so far may expand to, and no more: the final
      // bound is the one of the whole body, as when it is expanded after it arrived.
      uint64_t have = feed.Written();
      while (copy.Written() + size > net::ExpansionLimit(have) && !feed.Whole()) {
        have = feed.WaitForMore(have);
      }
      if (copy.Written() + size > net::ExpansionLimit(feed.Written())) {
        throw platform::Error("Decompress error: data too long");
      }
      copy.Write(data, size);
    });
    // Nothing to expand for an empty body: the file is empty. Bytes after the end of the zlib
    // data are ignored, but the body must still come whole.
    if (feed.WaitForMore(0) > 0) pck::ExpandToStream(body, tee, UINT64_MAX, UINT64_MAX);
    if (!feed.AwaitEnd()) throw net::BodyGone();
    // A streamed copy flushes itself: it is large, and its flush overlaps the other transfers.
    copy.Finish(prepared, expected, nullptr);
  } catch (const Stopped&) {
    platform::DeleteFile(temp);
  } catch (const net::BodyGone&) {
    prepared = net::PreparedBody();
    platform::DeleteFile(temp);
  } catch (const std::exception& e) {
    SetExpandError(prepared, e);
    platform::DeleteFile(temp);
  }
}

net::FetchRequest StreamedFileRequest(uint32_t line, std::string remote, std::string body_file,
                                      std::string temp, std::string expected, BatchFlush* batch) {
  net::FetchRequest request =
      FetchedFileRequest(line, std::move(remote), body_file, temp, expected, batch);
  request.stream = [temp = std::move(temp), expected = std::move(expected)](
                       net::GrowingBody& body, net::PreparedBody& prepared,
                       const std::function<bool()>& stopping) {
    StreamFetchedFile(body, prepared, temp, expected, stopping);
  };
  return request;
}

}  // namespace verify
