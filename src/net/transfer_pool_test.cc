#include "net/transfer_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "net/partial_download.h"
#include "net/transfer_limits_test_helper.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"

namespace net {
namespace {

using testing_util::HttpTestServer;
using namespace std::chrono_literals;

std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

class TransferPoolTest : public ::testing::Test {
 protected:
  TransferPool::Options Opts(int concurrency = 4) {
    TransferPool::Options o;
    o.concurrency = concurrency;
    return o;
  }
  std::string BodyFile(const std::string& name) { return dir_.path() + "/" + name + ".body"; }

  FetchResult Fetch(TransferPool& pool, uint32_t line, const std::string& remote,
                    const std::string& body_file) {
    pool.Add({line, remote, body_file});
    for (;;) {
      if (auto r = pool.Take(line, 50ms)) return std::move(*r);
    }
  }
  // The whole body of a good result.
  std::string BodyOf(const FetchResult& r, const std::string& body_file) {
    EXPECT_TRUE(r.ok) << r.error;
    return r.in_file ? platform::ReadWholeFile(body_file) : r.body;
  }

  HttpTestServer::Response Resumable(std::string body, std::string etag) {
    HttpTestServer::Response r;
    r.body = std::move(body);
    r.headers = {{"ETag", std::move(etag)}};
    r.honour_ranges = true;
    return r;
  }

  testing_util::TempDir dir_;
  HttpTestServer server_;
};

TEST_F(TransferPoolTest, FetchesManyFilesOverAFewReusedConnections) {
  TransferPool pool(Opts(3));
  pool.SetBase(server_.BaseUrl());
  std::vector<std::string> bodies;
  for (uint32_t i = 0; i < 30; ++i) {
    bodies.push_back(Bytes(1000 + i * 100, i));
    server_.Serve("/f/" + std::to_string(i), bodies.back());
    pool.Add({i, "f\\" + std::to_string(i), BodyFile(std::to_string(i))});
  }
  for (uint32_t i = 0; i < 30; ++i) {
    FetchResult r = Fetch(pool, i, "", "");
    EXPECT_EQ(BodyOf(r, BodyFile(std::to_string(i))), bodies[i]) << i;
    EXPECT_NE(r.url.find("/f/" + std::to_string(i) + "?rand="), std::string::npos) << r.url;
  }
  std::set<int> ports;
  for (const auto& req : server_.Requests()) ports.insert(req.remote_port);
  EXPECT_LE(ports.size(), 3u);
  EXPECT_EQ(pool.MemoryHeld(), 0u);
  EXPECT_EQ(pool.Pending(), 0u);
}

TEST_F(TransferPoolTest, FailuresAreReportedPerFile) {
  TransferPool pool(Opts());
  pool.SetBase(server_.BaseUrl());
  server_.Serve("/ok", "fine");
  FetchResult missing = Fetch(pool, 1, "missing", BodyFile("m"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.kind, HttpErrorKind::kStatus);
  EXPECT_NE(missing.error.find("404"), std::string::npos) << missing.error;
  EXPECT_EQ(BodyOf(Fetch(pool, 2, "ok", BodyFile("ok")), BodyFile("ok")), "fine");

  TransferPool other(Opts());
  other.SetBase("ftp://127.0.0.1/");
  FetchResult refused = Fetch(other, 1, "ok", "");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("http://"), std::string::npos);
}

// Bodies beyond the memory bound, or announced large, go to their files as they arrive.
TEST_F(TransferPoolTest, LargeBodiesGoToTheirFiles) {
  TransferPool::Options o = Opts(4);
  o.memory_budget = 100'000;
  o.file_threshold = 60'000;
  TransferPool pool(o);
  pool.SetBase(server_.BaseUrl());
  const std::string large = Bytes(70'000, 1), medium = Bytes(40'000, 2);
  server_.Serve("/large", large);
  for (int i = 0; i < 4; ++i) server_.Serve("/m" + std::to_string(i), medium);
  FetchResult r = Fetch(pool, 0, "large", BodyFile("large"));
  EXPECT_TRUE(r.in_file);
  EXPECT_EQ(BodyOf(r, BodyFile("large")), large);
  // Four bodies of 40,000 bytes waiting together: at most two fit in 100,000 bytes.
  for (uint32_t i = 1; i <= 4; ++i) {
    pool.Add({i, "m" + std::to_string(i - 1), BodyFile("m" + std::to_string(i))});
  }
  for (uint32_t i = 1; i <= 4; ++i) {
    int64_t received = 0, expected = 0;
    while (pool.Progress(i, received, expected) && received < 40'000) std::this_thread::yield();
  }
  EXPECT_LE(pool.MemoryHeld(), o.memory_budget);
  int in_file = 0;
  for (uint32_t i = 1; i <= 4; ++i) {
    FetchResult m = Fetch(pool, i, "", "");
    in_file += m.in_file ? 1 : 0;
    EXPECT_EQ(BodyOf(m, BodyFile("m" + std::to_string(i))), medium);
  }
  EXPECT_GE(in_file, 2);
  EXPECT_EQ(pool.MemoryHeld(), 0u);
}

// A body cut part-way is kept with its validator; the next request asks only for the rest, and
// gets the whole file again from a server that ignores Range or whose file changed.
TEST_F(TransferPoolTest, CutBodiesAreResumedOnlyWhileTheFileIsTheSame) {
  const std::string v1 = Bytes(50'000, 7), v2 = Bytes(50'000, 8);
  struct Case {
    const char* name;
    bool honour;
    std::string second_etag;
    const std::string* second_body;
    bool resumed;
  } cases[] = {
      {"server honours Range", true, "\"v1\"", &v1, true},
      {"server ignores Range", false, "\"v1\"", &v1, false},
      {"file changed meanwhile", true, "\"v2\"", &v2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t threshold : {uint64_t{1'000}, uint64_t{1'000'000}}) {  // in a file / in memory
      SCOPED_TRACE(threshold);
      TransferPool::Options o = Opts();
      o.file_threshold = threshold;
      TransferPool pool(o);
      pool.SetBase(server_.BaseUrl());
      const std::string body_file = BodyFile("cut");
      HttpTestServer::Response cut = Resumable(v1, "\"v1\"");
      cut.fault = HttpTestServer::Fault::kCutShort;
      server_.Serve("/cut", cut);
      FetchResult first = Fetch(pool, 1, "cut", body_file);
      EXPECT_FALSE(first.ok);
      EXPECT_EQ(first.kind, HttpErrorKind::kConnectionClosed) << first.error;
      EXPECT_EQ(platform::FileSize(body_file), 25'000);
      EXPECT_EQ(ReadPartialValidator(body_file), "\"v1\"");

      HttpTestServer::Response whole = Resumable(*c.second_body, c.second_etag);
      whole.honour_ranges = c.honour;
      server_.Serve("/cut", whole);
      FetchResult second = Fetch(pool, 1, "cut", body_file);
      EXPECT_EQ(BodyOf(second, body_file), *c.second_body);
      EXPECT_EQ(second.resumed_from, c.resumed ? 25'000u : 0u);
      auto requests = server_.Requests();
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(requests.back().headers.count("range"), 1u);
      EXPECT_EQ(requests.back().headers["range"], "bytes=25000-");
      EXPECT_EQ(requests.back().headers["if-range"], "\"v1\"");
      EXPECT_EQ(requests.back().body_size, c.resumed ? 25'000u : 50'000u);
      DeletePartial(body_file);
    }
  }
}

// Without a validator a cut body cannot be resumed: nothing of it is kept.
TEST_F(TransferPoolTest, ACutBodyWithoutValidatorIsNotKept) {
  TransferPool pool(Opts());
  pool.SetBase(server_.BaseUrl());
  HttpTestServer::Response cut;
  cut.body = Bytes(20'000, 3);
  cut.fault = HttpTestServer::Fault::kCutShort;
  server_.Serve("/cut", cut);
  EXPECT_FALSE(Fetch(pool, 1, "cut", BodyFile("cut")).ok);
  EXPECT_EQ(platform::FileSize(BodyFile("cut")), -1);
  server_.Serve("/cut", cut.body);
  EXPECT_EQ(BodyOf(Fetch(pool, 1, "cut", BodyFile("cut")), BodyFile("cut")), cut.body);
  EXPECT_EQ(server_.Requests().back().headers.count("range"), 0u);
}

// The stop ends every transfer at once; what arrived is kept for resuming.
TEST_F(TransferPoolTest, StopEndsEveryTransferAtOnce) {
  std::atomic<bool> stop{false};
  TransferPool::Options o = Opts(3);
  o.stop = [&] { return stop.load(); };
  o.file_threshold = 1'000;
  auto pool = std::make_unique<TransferPool>(o);
  pool->SetBase(server_.BaseUrl());
  HttpTestServer::Response stall = Resumable(Bytes(40'000, 4), "\"s\"");
  stall.fault = HttpTestServer::Fault::kStall;
  stall.delay = std::chrono::minutes(10);
  for (uint32_t i = 0; i < 5; ++i) {
    server_.Serve("/s" + std::to_string(i), stall);
    pool->Add({i, "s" + std::to_string(i), BodyFile("s" + std::to_string(i))});
  }
  while (server_.Requests().size() < 3) std::this_thread::sleep_for(5ms);
  for (uint32_t i = 0; i < 3; ++i) {
    int64_t received = 0, expected = 0;
    while (pool->Progress(i, received, expected) && received < 20'000) std::this_thread::yield();
  }
  stop = true;
  for (uint32_t i = 0; i < 5; ++i) {
    FetchResult r = Fetch(*pool, i, "", "");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.stopped);
  }
  pool.reset();
  EXPECT_EQ(TransferPool::Threads(), 0);
  EXPECT_EQ(server_.Requests().size(), 3u);  // the queued ones never started
  EXPECT_EQ(platform::FileSize(BodyFile("s0")), 20'000);
  EXPECT_EQ(ReadPartialValidator(BodyFile("s0")), "\"s\"");
}

// The limit holds over all transfers together: bytes counted over a few seconds stay within a
// band around it.
TEST_F(TransferPoolTest, TheRateLimitHoldsAcrossConcurrentTransfers) {
  TransferPool::Options o = Opts(3);
  o.max_rate = 400 * 1024;
  TransferPool pool(o);
  pool.SetBase(server_.BaseUrl());
  for (uint32_t i = 0; i < 3; ++i) {
    server_.Serve("/r" + std::to_string(i), Bytes(4 << 20, i));
    pool.Add({i, "r" + std::to_string(i), BodyFile("r" + std::to_string(i))});
  }
  std::this_thread::sleep_for(500ms);
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t b0 = pool.BytesReceived();
  std::this_thread::sleep_for(3s);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = static_cast<double>(pool.BytesReceived() - b0) / seconds;
  EXPECT_GT(rate, 0.7 * static_cast<double>(o.max_rate));
  EXPECT_LT(rate, 1.2 * static_cast<double>(o.max_rate));
  pool.StopAll();
}

TEST(PartialDownloadTest, ValidatorsAndContentRanges) {
  EXPECT_EQ(ResponseValidator("\"abc\"", "Tue, 15 Dec 2026 10:00:00 GMT"), "\"abc\"");
  EXPECT_EQ(ResponseValidator("W/\"abc\"", "Tue, 15 Dec 2026 10:00:00 GMT"),
            "Tue, 15 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(ResponseValidator("", ""), "");
  EXPECT_EQ(ResponseValidator("\"a\rb\"", ""), "");
  struct {
    const char* value;
    bool ok;
    uint64_t first, last;
    int64_t total;
  } ranges[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"bytes 0-0/*", true, 0, 0, -1},
      {"bytes 100-199/150", false, 0, 0, 0},
      {"bytes 200-100/300", false, 0, 0, 0},
      {"bytes -1-5/10", false, 0, 0, 0},
      {"items 0-1/2", false, 0, 0, 0},
      {"bytes 1-2", false, 0, 0, 0},
      {"bytes 1-2/x", false, 0, 0, 0},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.value);
    uint64_t first = 0, last = 0;
    int64_t total = 0;
    ASSERT_EQ(ParseContentRange(r.value, first, last, total), r.ok);
    if (r.ok) {
      EXPECT_EQ(first, r.first);
      EXPECT_EQ(last, r.last);
      EXPECT_EQ(total, r.total);
    }
  }
  testing_util::TempDir dir;
  const std::string body = dir.path() + "/b.body";
  WritePartialValidator(body, "\"v\"");
  EXPECT_EQ(ReadPartialValidator(body), "\"v\"");
  dir.WriteFile("b.body.meta", "garbage");
  EXPECT_EQ(ReadPartialValidator(body), "");
}

// Prepare steps run on workers of their own, two at once, before the result is handed over; a
// body a step lets go of no longer counts against the memory bound.
TEST_F(TransferPoolTest, PrepareStepsRunTogetherBeforeTheResultIsHandedOver) {
  TransferPool pool(Opts(2));
  pool.SetBase(server_.BaseUrl());
  std::atomic<int> started{0};
  const std::thread::id caller = std::this_thread::get_id();
  auto request = [&](uint32_t line, const std::string& body) {
    server_.Serve("/p" + std::to_string(line), body);
    FetchRequest r{line, "p" + std::to_string(line), BodyFile("p" + std::to_string(line))};
    r.prepare = [&](FetchResult& result, const std::function<bool()>&) {
      ++started;
      // Each waits for the other: only two steps at once get past this.
      for (int i = 0; i < 5000 && started < 2; ++i) std::this_thread::sleep_for(1ms);
      result.prepared.done = started >= 2 && std::this_thread::get_id() != caller;
      result.prepared.digest = std::to_string(result.body.size());
      std::string().swap(result.body);
    };
    return r;
  };
  pool.Add(request(1, Bytes(5000, 1)));
  pool.Add(request(2, Bytes(7000, 2)));
  for (uint32_t line : {1u, 2u}) {
    std::optional<FetchResult> r;
    while (!(r = pool.Take(line, 50ms))) {
    }
    EXPECT_TRUE(r->ok) << r->error;
    EXPECT_TRUE(r->prepared.done) << line;
    EXPECT_EQ(r->prepared.digest, line == 1 ? "5000" : "7000");
  }
  EXPECT_EQ(pool.MemoryHeld(), 0u);
}

// Dropping a request, or stopping every one, makes its prepare step give up, and waits for it:
// once Drop or StopAll returns, nothing of the step is still running.
TEST_F(TransferPoolTest, DropAndStopWaitForThePrepareStepToGiveUp) {
  TransferPool pool(Opts(2));
  pool.SetBase(server_.BaseUrl());
  server_.Serve("/slow", "body");
  struct Step {
    std::atomic<bool> started{false}, running{false}, gave_up{false};
  };
  auto request = [&](uint32_t line, Step& step) {
    FetchRequest r{line, "slow", ""};
    r.prepare = [&step](FetchResult&, const std::function<bool()>& stopping) {
      step.running = true;
      step.started = true;
      for (int i = 0; i < 10000 && !stopping(); ++i) std::this_thread::sleep_for(1ms);
      step.gave_up = stopping();
      step.running = false;
    };
    return r;
  };
  auto wait_started = [](const Step& step) {
    for (int i = 0; i < 10000 && !step.started; ++i) std::this_thread::sleep_for(1ms);
    return step.started.load();
  };
  Step dropped, stopped;
  pool.Add(request(1, dropped));
  ASSERT_TRUE(wait_started(dropped));
  pool.Drop(1);
  EXPECT_FALSE(dropped.running);
  EXPECT_TRUE(dropped.gave_up);

  pool.Add(request(2, stopped));
  ASSERT_TRUE(wait_started(stopped));
  pool.StopAll();
  EXPECT_FALSE(stopped.running);
  EXPECT_TRUE(stopped.gave_up);
  std::optional<FetchResult> r = pool.Take(2, 0ms);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->stopped);
  EXPECT_FALSE(r->ok);
}

// A stop seen by a prepare step before the pool thread sees it still ends the request as stopped:
// the step gave up, so its body was not made ready. The stop here is seen once only, by whichever
// of the two asks first; the pool keeps it.
TEST_F(TransferPoolTest, AStopDuringAPrepareStepEndsTheRequestAsStopped) {
  std::atomic<bool> stop{false};
  TransferPool::Options o = Opts(2);
  o.stop = [&] { return stop.exchange(false); };
  TransferPool pool(o);
  pool.SetBase(server_.BaseUrl());
  server_.Serve("/f", "body");
  std::atomic<bool> started{false};
  FetchRequest r{1, "f", ""};
  r.prepare = [&](FetchResult& result, const std::function<bool()>& stopping) {
    started = true;
    while (!stopping()) std::this_thread::sleep_for(1ms);
    result.prepared.done = false;
  };
  pool.Add(std::move(r));
  for (int i = 0; i < 10000 && !started; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(started);
  stop = true;
  std::optional<FetchResult> out;
  for (int i = 0; i < 100 && !out; ++i) out = pool.Take(1, 50ms);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->stopped);
  EXPECT_FALSE(out->ok);
}

// A server that never ends a body, or trickles it: each request fails soon with the failure of
// its kind, no partial body is kept, and the bodies in memory stay within the budget. (A guard
// stops a pool still running after 10 s: its request then ends as stopped.)
TEST_F(TransferPoolTest, EndlessAndTricklingBodiesEndWithinTheirBounds) {
  TransferLimits limits;
  limits.refused_body = 4096;
  limits.rate_floor = 1000;
  SetTransferLimitsForTesting(limits);
  using Fault = HttpTestServer::Fault;
  const std::string chunk(8192, 'x');
  server_.Serve("/endless", HttpTestServer::Response{200, chunk, Fault::kEndless});
  server_.Serve("/endless404", HttpTestServer::Response{404, chunk, Fault::kEndless});
  server_.Serve("/endless500", HttpTestServer::Response{500, chunk, Fault::kEndless});
  server_.Serve("/trickle", HttpTestServer::Response{200, "abc", Fault::kTrickle, 5ms});
  struct Case {
    std::string remote;
    HttpErrorKind kind;
    std::string error;
  };
  const Case cases[] = {
      {"endless", HttpErrorKind::kOther, "Response larger than 2097152 bytes"},
      {"endless404", HttpErrorKind::kStatus, "HTTP/1.1 404 Not Found"},
      {"endless500", HttpErrorKind::kStatus, "HTTP/1.1 500 Internal Server Error"},
      {"trickle", HttpErrorKind::kOther, "Read timed out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    TransferPool::Options o = Opts(4);
    o.read_timeout_ms = 300;
    o.memory_budget = 1 << 20;
    o.file_threshold = 256 << 10;
    const uint64_t started = platform::TickCount();
    o.stop = [started] { return platform::TickCount() - started > 10000; };
    TransferPool pool(o);
    pool.SetBase(server_.BaseUrl());
    // Four at once, so that together they would pass the memory budget.
    for (uint32_t line = 0; line < 4; ++line) {
      FetchRequest request{line, c.remote, BodyFile(c.remote + std::to_string(line))};
      request.max_body = 2 << 20;
      pool.Add(std::move(request));
    }
    for (uint32_t line = 0; line < 4; ++line) {
      std::optional<FetchResult> r;
      while (!(r = pool.Take(line, 10ms))) EXPECT_LE(pool.MemoryHeld(), o.memory_budget);
      EXPECT_FALSE(r->ok);
      EXPECT_FALSE(r->stopped);
      EXPECT_EQ(r->kind, c.kind);
      EXPECT_EQ(r->error, c.error);
      EXPECT_FALSE(platform::FileExists(BodyFile(c.remote + std::to_string(line))));
    }
    EXPECT_EQ(pool.MemoryHeld(), 0u);
  }
  SetTransferLimitsForTesting(TransferLimits());
}

// A request dropped while its prepare step runs (on a worker, or on the pool thread when there
// are none) gives its body's bytes back at once, so that later bodies still fit in memory, and
// once Drop returns its step has ended.
TEST_F(TransferPoolTest, ADropDuringThePrepareStepGivesItsMemoryBack) {
  for (int workers : {2, 0}) {
    SCOPED_TRACE(std::to_string(workers) + " prepare workers");
    std::atomic<bool> started{false}, running{false};
    TransferPool::Options o = Opts(2);
    o.prepare_workers = workers;
    o.memory_budget = 8000;
    TransferPool pool(o);
    pool.SetBase(server_.BaseUrl());
    server_.Serve("/f", Bytes(5000, 1));
    FetchRequest r{1, "f", ""};
    r.prepare = [&](FetchResult&, const std::function<bool()>& stopping) {
      running = true;
      started = true;
      while (!stopping()) std::this_thread::sleep_for(1ms);
      running = false;
    };
    pool.Add(std::move(r));
    for (int i = 0; i < 10000 && !started; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(started);
    EXPECT_EQ(pool.MemoryHeld(), 5000u);  // the body waits in memory for its step
    pool.Drop(1);
    EXPECT_FALSE(running);
    EXPECT_EQ(pool.MemoryHeld(), 0u);
    FetchResult next = Fetch(pool, 2, "f", BodyFile("next"));
    EXPECT_TRUE(next.ok) << next.error;
    EXPECT_FALSE(next.in_file);
    EXPECT_EQ(next.body.size(), 5000u);
    EXPECT_EQ(pool.MemoryHeld(), 0u);
  }
}

// Requests dropped as their bodies complete: a body that arrives just as its request is dropped
// is thrown away with its held bytes, with or without a prepare step, and the step never starts
// once Drop has returned.
TEST_F(TransferPoolTest, NoPrepareStepStartsAfterDropHasReturned) {
  constexpr uint32_t kRequests = 100;
  for (bool with_step : {true, false}) {
    SCOPED_TRACE(with_step ? "with a prepare step" : "without one");
    std::vector<std::atomic<bool>> dropped(kRequests);
    std::atomic<int> late{0};
    TransferPool pool(Opts(1));
    pool.SetBase(server_.BaseUrl());
    server_.Serve("/f", Bytes(3000, 2));
    for (uint32_t line = 0; line < kRequests; ++line) {
      FetchRequest r{line, "f", ""};
      if (with_step) {
        r.prepare = [&dropped, &late, line](FetchResult&, const std::function<bool()>&) {
          if (dropped[line]) ++late;
        };
      }
      pool.Add(std::move(r));
      // Dropped once the whole body is in: while it completes, or after.
      int64_t received = 0, expected = 0;
      while (pool.Progress(line, received, expected) && (expected == 0 || received < expected)) {
        std::this_thread::yield();
      }
      pool.Drop(line);
      dropped[line] = true;
    }
    // The pool thread has been round since the last drop once another request is taken.
    EXPECT_TRUE(Fetch(pool, kRequests, "f", "").ok);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(pool.MemoryHeld(), 0u);
  }
}

}  // namespace
}  // namespace net
