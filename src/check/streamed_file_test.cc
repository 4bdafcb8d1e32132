#include "check/streamed_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "check/client_test_helper.h"
#include "net/growing_body.h"
#include "net/partial_download.h"
#include "net/transfer_limits_test_helper.h"
#include "net/transfer_pool.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "shell/error_texts.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "update/md5.h"

namespace verify {
namespace {

using testing_util::HttpTestServer;
using namespace std::chrono_literals;

using test::RandomBytes;

// The step on a thread of its own, over a body file that the test writes piece by piece as a
// transfer would.
class StreamedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_file_ = dir_.path() + "/incoming/file.body";
    temp_ = dir_.path() + "/incoming/file.part";
    platform::CreateDirectories(dir_.path() + "/incoming");
    writer_ = platform::FileStream::Open(body_file_, platform::OpenMode::kCreate);
  }
  void TearDown() override {
    if (step_.joinable()) End(false);
    writer_.reset();
    net::SetTransferLimitsForTesting(net::TransferLimits());
  }
  void Start(const std::string& expected) {
    step_ = std::thread([this, expected] {
      net::GrowingBody body(body_file_, feed_);
      StreamFetchedFile(body, prepared_, temp_, expected, [this] {
        ++pieces_;
        return false;
      });
    });
  }
  void Feed(std::string_view bytes) {
    writer_->WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()));
    written_ += bytes.size();
    feed_->Wrote(written_);
  }
  void End(bool whole) {
    feed_->End(whole);
    step_.join();
  }
  // Waits until the step has written a piece of the copy (false after a long while).
  bool WaitForPieces(uint64_t more_than) {
    for (int i = 0; i < 10000 && pieces_ <= more_than; ++i) std::this_thread::sleep_for(1ms);
    return pieces_ > more_than;
  }

  testing_util::TempDir dir_;
  std::string body_file_, temp_;
  std::unique_ptr<platform::FileStream> writer_;
  std::shared_ptr<net::BodyFeed> feed_ = std::make_shared<net::BodyFeed>();
  uint64_t written_ = 0;
  net::PreparedBody prepared_;
  std::atomic<uint64_t> pieces_{0};
  std::thread step_;
};

// The copy is expanded while its body still arrives, in pieces of any size, and is the file.
TEST_F(StreamedFileTest, ABodyFedInPiecesIsExpandedAsItArrives) {
  const std::string content = RandomBytes(150'000, 1) + std::string(150'000, 'z');
  const std::string body = testing_util::ZlibCompress(content);
  for (size_t piece : {size_t{7}, size_t{4096}, body.size() / 2 + 1}) {
    SCOPED_TRACE(piece);
    TearDown();
    SetUp();
    feed_ = std::make_shared<net::BodyFeed>();
    written_ = 0;
    pieces_ = 0;
    Start(update::Md5Hex(content));
    size_t at = 0;
    for (; at < body.size() / 2; at += piece) Feed(std::string_view(body).substr(at, piece));
    // Half the body is in: the step has begun the copy, before the body is whole.
    EXPECT_TRUE(WaitForPieces(1));
    for (; at < body.size(); at += piece) Feed(std::string_view(body).substr(at, piece));
    End(true);
    EXPECT_TRUE(prepared_.done);
    EXPECT_EQ(prepared_.error, "");
    EXPECT_EQ(prepared_.digest, update::Md5Hex(content));
    EXPECT_EQ(platform::ReadWholeFile(temp_), content);
  }
}

// The expansion limit is the one of the body received: a bomb ends there with the error of a
// damaged body and no copy; a body whose first part expands far but whose whole is within the
// limit waits for the rest of itself and is taken.
TEST_F(StreamedFileTest, TheExpansionLimitIsTheWholeBodysAndABombStopsThere) {
  net::TransferLimits limits;
  limits.expand_floor = 1 << 20;
  limits.expand_ratio = 16;
  limits.expand_cap = 16 << 20;
  net::SetTransferLimitsForTesting(limits);
  struct Case {
    const char* name;
    std::string content;
    bool refused;
  } cases[] = {
      // 64 MiB of zeros deflate to about 64 KiB: 16 times that is the 1 MiB floor.
      {"bomb", std::string(size_t{64} << 20, '\0'), true},
      // 2 MiB of zeros (2 KiB deflated) lead 200 KB of random bytes: over 3 MB allowed in all.
      {"zeros first", std::string(size_t{2} << 20, '\0') + RandomBytes(200'000, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    net::SetTransferLimitsForTesting(limits);
    feed_ = std::make_shared<net::BodyFeed>();
    written_ = 0;
    pieces_ = 0;
    const std::string body = testing_util::ZlibCompress(c.content);
    Start(update::Md5Hex(c.content));
    Feed(std::string_view(body).substr(0, 4096));
    Feed(std::string_view(body).substr(4096));
    End(true);
    EXPECT_EQ(prepared_.error, c.refused ? shell::error_text::kBadData : "");
    EXPECT_EQ(prepared_.done, !c.refused);
    EXPECT_EQ(platform::FileExists(temp_), !c.refused);
    if (c.refused) {
      // Pieces of at most 65,535 bytes, each asked about first: no more than the limit written.
      EXPECT_LE(pieces_, 1 + (uint64_t{1} << 20) / 65535 + 2);
    } else {
      EXPECT_EQ(prepared_.digest, update::Md5Hex(c.content));
    }
  }
}

// A transfer that ends without the whole body leaves nothing made of it (the next request starts
// the copy anew); a whole body that is not a whole zlib stream is damaged; an empty body is an
// empty file.
TEST_F(StreamedFileTest, CutDamagedAndEmptyBodies) {
  const std::string content = RandomBytes(100'000, 3);
  const std::string body = testing_util::ZlibCompress(content);
  struct Case {
    const char* name;
    std::string sent;
    bool whole;
    std::string error;
    bool done;
  } cases[] = {
      {"cut", body.substr(0, body.size() / 2), false, "", false},
      {"truncated", body.substr(0, body.size() / 2), true, shell::error_text::kBadData, false},
      {"not zlib", "plain bytes", true, shell::error_text::kBadData, false},
      {"empty", "", true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    feed_ = std::make_shared<net::BodyFeed>();
    written_ = 0;
    Start(update::Md5Hex(""));
    if (!c.sent.empty()) Feed(c.sent);
    End(c.whole);
    EXPECT_EQ(prepared_.error, c.error);
    EXPECT_EQ(prepared_.done, c.done);
    EXPECT_EQ(platform::FileExists(temp_), c.done);
    if (c.done) {
      EXPECT_EQ(prepared_.digest, update::Md5Hex(""));
    }
  }
}

// Through the transfer pool: a body that goes to its file is expanded while it arrives, and a cut
// one resumed, or started over when the server ignores Range or the file changed, gives the file.
class StreamedTransferTest : public ::testing::Test {
 protected:
  net::TransferPool::Options Opts() {
    net::TransferPool::Options o;
    o.concurrency = 2;
    o.file_threshold = 1'000;  // every body here goes to its file
    return o;
  }
  net::FetchResult Fetch(net::TransferPool& pool, const std::string& content) {
    pool.Add(StreamedFileRequest(1, "f", body_file_, temp_, update::Md5Hex(content)));
    for (;;) {
      if (auto r = pool.Take(1, 50ms)) return std::move(*r);
    }
  }
  HttpTestServer::Response Resumable(const std::string& content, std::string etag) {
    HttpTestServer::Response r;
    r.body = testing_util::ZlibCompress(content);
    r.headers = {{"ETag", std::move(etag)}};
    r.honour_ranges = true;
    return r;
  }

  testing_util::TempDir dir_;
  HttpTestServer server_;
  const std::string body_file_ = dir_.path() + "/incoming/f.body";
  const std::string temp_ = dir_.path() + "/incoming/f.part";
};

TEST_F(StreamedTransferTest, TheCopyIsMadeWhileTheBodyArrives) {
  const std::string content = RandomBytes(200'000, 4);
  HttpTestServer::Response held = Resumable(content, "\"h\"");
  held.fault = HttpTestServer::Fault::kStall;  // half the body, then nothing until released
  held.delay = 10min;
  server_.Serve("/f", held);
  net::TransferPool pool(Opts());
  pool.SetBase(server_.BaseUrl());
  pool.Add(StreamedFileRequest(1, "f", body_file_, temp_, update::Md5Hex(content)));
  bool grew = false;
  for (int i = 0; i < 10000 && !grew; ++i) {
    grew = platform::FileSize(temp_) > 0;
    if (!grew) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(grew);
  EXPECT_FALSE(pool.Take(1, 0ms).has_value());  // the body is not whole yet
  // Released, the server closes the connection: the copy begun goes with the cut transfer.
  server_.ReleaseWaiters();
  EXPECT_FALSE(Fetch(pool, content).ok);
  EXPECT_FALSE(platform::FileExists(temp_));
  server_.Serve("/f", Resumable(content, "\"h\""));
  net::FetchResult r = Fetch(pool, content);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_GT(r.resumed_from, 0u);
  EXPECT_TRUE(r.in_file);
  EXPECT_TRUE(r.prepared.done);
  EXPECT_EQ(r.prepared.digest, update::Md5Hex(content));
  EXPECT_EQ(platform::ReadWholeFile(temp_), content);
}

TEST_F(StreamedTransferTest, ACutBodyIsResumedOrStartedOverAndGivesTheFile) {
  const std::string v1 = RandomBytes(60'000, 5), v2 = RandomBytes(60'000, 6);
  struct Case {
    const char* name;
    bool honour;
    std::string second_etag;
    const std::string* second;
    bool resumed;
  } cases[] = {
      {"server honours Range", true, "\"v1\"", &v1, true},
      {"server ignores Range", false, "\"v1\"", &v1, false},
      {"file changed meanwhile", true, "\"v2\"", &v2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::TransferPool pool(Opts());
    pool.SetBase(server_.BaseUrl());
    HttpTestServer::Response cut = Resumable(v1, "\"v1\"");
    cut.fault = HttpTestServer::Fault::kCutShort;
    server_.Serve("/f", cut);
    net::FetchResult first = Fetch(pool, v1);
    EXPECT_FALSE(first.ok);
    EXPECT_FALSE(platform::FileExists(temp_));  // what the step made of the cut body is gone
    const int64_t kept = platform::FileSize(body_file_);
    EXPECT_GT(kept, 0);

    HttpTestServer::Response second = Resumable(*c.second, c.second_etag);
    second.honour_ranges = c.honour;
    server_.Serve("/f", second);
    net::FetchResult r = Fetch(pool, *c.second);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.resumed_from, c.resumed ? static_cast<uint64_t>(kept) : 0u);
    EXPECT_TRUE(r.prepared.done);
    EXPECT_EQ(r.prepared.error, "");
    EXPECT_EQ(r.prepared.digest, update::Md5Hex(*c.second));
    EXPECT_EQ(platform::ReadWholeFile(temp_), *c.second);
    EXPECT_EQ(server_.Requests().back().headers["range"], "bytes=" + std::to_string(kept) + "-");
    net::DeletePartial(body_file_);
    platform::DeleteFile(temp_);
  }
}

}  // namespace
}  // namespace verify
