#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "net/memory_budget.h"
#include "net/rate_limiter.h"

namespace net {

class GrowingBody;
struct PreparedBody;

// One client file to fetch from the update server.
struct FetchRequest {
  uint32_t line = 0;        // the caller's key (its list line); one request per key at a time
  std::string remote_path;  // relative to the server's base, backslashes ("element\...")
  // Where a large body is written as it arrives, and where a cut one is kept (with its validator
  // beside it) so that the next request for this file only asks for the rest.
  std::string body_file;
  // Work on a complete body, run on one of the pool's prepare workers before the result is handed
  // over (expanding and hashing it), so that it overlaps the other transfers and the caller's own
  // work. It fills the result's `prepared`, and gives up when `stopping` turns true (a stop, the
  // request dropped, the pool ending).
  std::function<void(struct FetchResult&, const std::function<bool()>& stopping)> prepare;
  // Work on a body that goes to body_file while it still arrives, in place of `prepare` (which
  // then takes only a body kept in memory): run on a thread of its own from the moment the body
  // goes to its file, reading it there as it grows (the kept part of a resumed body first), and
  // filling `prepared` as `prepare` would. The result is handed over once both the transfer and
  // the step have ended. It gives up when `stopping` turns true, or its reads raise BodyGone (the
  // transfer ended without the body).
  std::function<void(GrowingBody& body, PreparedBody& prepared,
                     const std::function<bool()>& stopping)>
      stream;
  // The longest body taken (0: the copy bound of transfer_limits.h); a longer one fails the
  // request, announced or not, and nothing of it is kept.
  uint64_t max_body = 0;
};

// What a request's `prepare` made of its body.
struct PreparedBody {
  bool done = false;   // it ran to its end (false: it gave up, or there was none)
  std::string digest;  // what it computed (e.g. the expanded file's MD5)
  std::string error;   // why it could not (e.g. the body does not expand), as the player reads it
  // Why what it made could not be kept (e.g. a copy that could not be put on the disk).
  std::string store_error;
  std::string detail;  // the failure's own message, for launcher.log
  // Not 0: what it made is written but not yet flushed (the caller's ticket for flushing it).
  uint64_t flush_ticket = 0;
};

struct FetchResult {
  bool ok = false;
  bool stopped = false;  // ended by StopAll (or the stop predicate), not by the network
  HttpErrorKind kind = HttpErrorKind::kOther;
  std::string error;  // the failure's own message
  // What it means (shell/error_texts.h): the cause, and a refused status's code.
  platform::ErrorCause cause = platform::ErrorCause::kTransfer;
  int status = 0;
  std::string url;   // the URL of the request
  std::string base;  // the server base it was made against
  std::string body;  // the body, unless it is in the request's body_file
  bool in_file = false;
  uint64_t size = 0;          // the whole body's length
  uint64_t resumed_from = 0;  // bytes of it kept from an earlier, cut request
  PreparedBody prepared;
};

// Concurrent transfers of client files from the update server: libcurl's multi interface on a
// thread of its own, connections kept and reused (HTTP/2 multiplexing where the server offers
// it), at most `concurrency` at once, lowest key first. Bodies are held in memory up to
// `memory_budget` bytes in all (a MemoryBudget: the memory they take, counted before it is taken,
// each body's bytes owned by one HeldBytes) and written to their body_file beyond it, and always
// when longer than `file_threshold` (announced or as they arrive); a request without a body_file
// that does not fit fails. The page of a refused status
// is read up to the refused-page limit and dropped; a transfer that goes the read time-out
// without a byte, or stays below the rate floor for as long, fails ("Read timed out."). A body cut
// part-way is kept and resumed with Range/If-Range; a server that ignores Range, or a file that
// changed meanwhile, starts it over. The receive rate over all transfers stays at `max_rate` bytes
// per second when that is set (a RateLimiter: a transfer pauses while it lets no piece move).
class TransferPool {
 public:
  struct Options {
    int concurrency = 6;
    uint64_t max_rate = 0;  // bytes per second, 0: no limit
    uint64_t memory_budget = uint64_t{64} << 20;
    uint64_t file_threshold = uint64_t{8} << 20;
    int connect_timeout_ms = kUpdateConnectTimeoutMs;
    int read_timeout_ms = kReadTimeoutMs;
    // Threads that run the requests' `prepare` steps.
    int prepare_workers = 2;
    // Polled often; true ends every transfer (as StopAll).
    std::function<bool()> stop;
  };

  explicit TransferPool(Options options);
  ~TransferPool();  // ends every transfer and the thread
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // The server base URL of transfers that start from now on (the running ones keep theirs).
  void SetBase(const std::string& base);
  // Queues a request; one already queued, running or done for that key is left as it is.
  void Add(FetchRequest request);
  // Queues several the same way, waking the transfer thread once.
  void Add(std::vector<FetchRequest> requests);
  bool Has(uint32_t line) const;
  // Waits up to `timeout` for the result of `line`'s request and takes it; nothing when it is not
  // done yet (or was never added).
  std::optional<FetchResult> Take(uint32_t line, std::chrono::milliseconds timeout);
  // Forgets the request of `line`, ending its transfer (and waiting for its prepare step to give
  // up); a cut body is kept for resuming. Once it returns, no prepare step of the request runs or
  // starts, and its body no longer counts in MemoryHeld.
  void Drop(uint32_t line);
  // The same, keeping nothing of a body cut by it: the file is not wanted at all. (What is in
  // the body file already is the caller's to delete.)
  void Forget(uint32_t line);
  // Ends every transfer now and fails every request not done, as stopped.
  void StopAll();

  // Body bytes of `line`'s request so far and the whole body's length (0 when not known).
  bool Progress(uint32_t line, int64_t& received, int64_t& expected) const;
  // Body bytes received over the network (resumed parts not counted).
  uint64_t BytesReceived() const { return received_total_; }
  // Bytes still to come of the bodies whose lengths are known.
  uint64_t BytesAnnouncedRemaining() const;
  // Milliseconds during which at least one transfer ran.
  uint64_t ActiveMs() const;
  // Requests added and not yet taken.
  size_t Pending() const;
  // Bytes of bodies held in memory now.
  uint64_t MemoryHeld() const;

  // Pool threads that have not ended (tests wait for 0).
  static int Threads();

  struct Transfer;  // one running request (inside the pool)
  struct Streamed;  // the step reading a body as it arrives (FetchRequest::stream)

 private:
  struct Entry {
    FetchRequest request;
    uint64_t generation = 0;  // tells a request added again from the one it replaced
    enum class State { kQueued, kRunning, kDone } state = State::kQueued;
    FetchResult result;
    HeldBytes held;  // the result's body while it waits to be taken
    int64_t received = 0;
    int64_t expected = 0;
    int restarts = 0;
  };

  void Loop();
  void StartQueued();
  void Start(uint32_t line, uint64_t generation, const FetchRequest& request,
             const std::string& base);
  void Finish(Transfer* t, int code, bool stopped);
  // Makes `result` the request's outcome, unless the request was dropped or ended meanwhile (the
  // result and its held bytes then go).
  void Complete(uint32_t line, uint64_t generation, FetchResult result, HeldBytes held);
  void Complete(uint32_t line, uint64_t generation, FetchResult result) {
    Complete(line, generation, std::move(result), HeldBytes());
  }
  void EndAll();
  void Refill();
  void TrackActive();
  // The prepare workers: a finished body waits in prepare_queue_ until one takes it.
  struct Preparing {
    uint32_t line;
    uint64_t generation;
    FetchResult result;
    std::function<void(FetchResult&, const std::function<bool()>&)> prepare;
    HeldBytes held;
  };
  void Prepare();
  // Runs the step of `p` (registered in preparing_), hands its result over, and only then lets
  // Drop and StopAll see that the step has ended.
  void PrepareAndHandOver(Preparing p);
  // Lets Drop and StopAll see that the step of `line`'s request of `generation` has ended.
  void StepEnded(uint32_t line, uint64_t generation);
  // Runs `p`'s step on its result; its failure becomes the result's prepared error.
  void RunPrepare(Preparing& p);
  bool PrepareAbandoned(uint32_t line, uint64_t generation);
  // True while `line`'s request of `generation` is still wanted and not done (the lock held).
  bool Wanted(uint32_t line, uint64_t generation) const;
  // True when the pool stops (StopAll, its end, or the caller's stop, which it then keeps).
  bool PoolStopping();
  // Hands `p`'s result over once its step has run, unless the pool stops.
  void HandOverPrepared(Preparing p);
  // Starts the request's streaming step on the body file `t` has just opened (pool thread).
  void StartStream(Transfer& t);
  void RunStream(Streamed& s, const decltype(FetchRequest::stream)& step, const std::string& path);
  // Tells `t`'s streaming step that the transfer ended with `r`; the step's thread hands it over.
  void EndStream(Transfer& t, FetchResult r, bool whole);
  void ReapStreams();  // joins the streaming threads that have ended (pool thread)
  // Forgets the queued prepare steps `which` selects (the lock held).
  void DropQueuedPreparing(const std::function<bool(const Preparing&)>& which);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  std::map<uint32_t, Entry> entries_;
  std::map<uint32_t, std::unique_ptr<Transfer>> running_;  // pool thread only
  std::string base_;
  uint64_t next_generation_ = 1;
  bool quit_ = false;
  bool stop_all_ = false;
  std::atomic<uint64_t> received_total_{0};
  MemoryBudget memory_;  // the bodies held in memory, running or waiting to be taken
  uint64_t active_ms_ = 0;
  uint64_t active_since_ = 0;  // 0: nothing running
  RateLimiter rate_;           // pool thread only
  void* multi_ = nullptr;
  std::deque<Preparing> prepare_queue_;
  std::map<uint32_t, uint64_t> preparing_;  // line -> generation, while a worker prepares it
  std::condition_variable prepare_cv_;
  bool prepare_quit_ = false;
  std::vector<std::thread> preparers_;
  std::list<std::unique_ptr<Streamed>> streamed_;  // pool thread (and the destructor)
  std::set<uint64_t> forgotten_;                   // generations of running requests Forget ended
  std::thread thread_;
};

}  // namespace net
