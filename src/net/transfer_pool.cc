#include "net/transfer_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "net/ca_file.h"
#include "net/curl_util.h"
#include "net/downloads.h"
#include "net/growing_body.h"
#include "net/partial_download.h"
#include "net/transfer_failure.h"
#include "net/transfer_limits.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "shell/server_list.h"

namespace net {
namespace {

std::atomic<int> g_threads{0};
// Smaller pieces than the shared client's keep the rate limit smooth; libcurl's default.
constexpr long kReceiveBuffer = 64 * 1024;
constexpr int kMaxRestarts = 2;
constexpr int kPollMs = 20;

bool HeaderIs(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = line[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != name[i]) return false;
  }
  value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return true;
}

}  // namespace

// The streaming step of one request's body (FetchRequest::stream) and the thread it runs on.
struct TransferPool::Streamed {
  uint32_t line = 0;
  uint64_t generation = 0;
  std::shared_ptr<BodyFeed> feed = std::make_shared<BodyFeed>();
  FetchResult result;  // the transfer's, set before the feed ends
  std::thread thread;
  std::atomic<bool> ended{false};
};

// One running request; touched only on the pool thread (libcurl calls back there).
struct TransferPool::Transfer {
  TransferPool* pool = nullptr;
  FetchRequest request;
  uint64_t generation = 0;
  std::string url, base;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  uint64_t offset = 0;         // bytes kept from an earlier request; the Range starts here
  std::string sent_validator;  // If-Range of this request

  // The response.
  std::string status_line, etag, last_modified, content_range;
  bool keep_body = true;
  bool restart = false;  // the answer does not continue the kept body: start over
  std::string validator;
  std::string body;
  uint64_t counted = 0;  // bytes of `body` counted in the pool's memory
  std::unique_ptr<platform::FileStream> file;
  uint64_t received = 0;  // body bytes of this response
  int64_t expected = 0;   // the whole body's length, 0 unknown
  std::string failure;
  platform::ErrorCause failure_cause = platform::ErrorCause::kTransfer;
  bool paused = false;
  bool read_timed_out = false;
  uint64_t read_timeout_ms = 0;
  TransferLimits limits = Limits();
  uint64_t max_body = 0;
  uint64_t refused_received = 0;  // bytes of a refused status's page, read and dropped
  bool refused_cut = false;       // that page was longer than its bound: the request ends
  bool too_large = false;
  ProgressWatch watch;
  Streamed* streamed = nullptr;  // the step reading the body file as it grows

  void ReleaseMemory() {
    pool->memory_.Release(counted);
    counted = 0;
  }

  // Moves what is in memory into the body file and goes on there.
  void OpenFile(bool truncate) {
    if (!file) {
      if (truncate) platform::CreateDirectories(platform::DirectoryOf(request.body_file));
      file = platform::FileStream::Open(
          request.body_file,
          truncate ? platform::OpenMode::kCreate : platform::OpenMode::kReadWriteExclusive);
    }
    if (truncate) {
      file->SetSize(0);
      file->Seek(0);
    } else {
      file->Seek(file->Size());
    }
    if (!body.empty()) {
      file->WriteAll(body.data(), static_cast<int64_t>(body.size()));
      std::string().swap(body);
      ReleaseMemory();
    }
  }

  void UpdateEntry() {
    std::lock_guard<std::mutex> lock(pool->mutex_);
    auto it = pool->entries_.find(request.line);
    if (it == pool->entries_.end() || it->second.generation != generation) return;
    it->second.received = static_cast<int64_t>(offset + received);
    it->second.expected = expected;
  }

  // The headers of the final response are in; false ends the request.
  bool Begin() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (code == 416 && offset > 0) {
      restart = true;  // the kept part is not a beginning of the file as it is now
      return false;
    }
    if (code < 200 || code >= 300) {
      keep_body = false;  // a refused request: its page is not the file
      return true;
    }
    // A 206 continues the kept part; any other answer is the whole body.
    if (length > 0 && (code == 206 ? offset : 0) + static_cast<uint64_t>(length) > max_body) {
      too_large = true;
      return false;
    }
    if (code == 206) {
      uint64_t first = 0, last = 0;
      int64_t total = 0;
      if (!ParseContentRange(content_range, first, last, total) || first != offset) {
        restart = true;
        return false;
      }
      validator = sent_validator;
      expected = total > 0 ? total : (length >= 0 ? static_cast<int64_t>(offset) + length : 0);
    } else {
      // The whole file: whatever was kept is dropped.
      if (offset > 0) {
        file.reset();
        DeletePartial(request.body_file);
      }
      offset = 0;
      validator = ResponseValidator(etag, last_modified);
      expected = length > 0 ? length : 0;
    }
    const uint64_t rest = expected > 0 ? static_cast<uint64_t>(expected) - offset : 0;
    bool to_file = offset > 0 || rest > pool->options_.file_threshold;
    if (!pool->memory_.Fits(rest)) to_file = true;
    if (to_file && !request.body_file.empty()) {
      OpenFile(offset == 0);
      if (offset == 0) {
        // Recorded before any byte, so that a killed process leaves a resumable file.
        if (validator.empty()) {
          platform::DeleteFile(PartialMetaPath(request.body_file));
        } else {
          WritePartialValidator(request.body_file, validator);
        }
      }
      pool->StartStream(*this);
    } else if (rest > 0) {
      // Counted from now, so that transfers starting together see each other's bodies.
      body.reserve(static_cast<size_t>(std::min(rest, pool->options_.file_threshold)));
      pool->memory_.Add(rest);
      counted += rest;
    }
    UpdateEntry();
    return true;
  }

  // The rate limit over all transfers: false while the pool owes bytes (the transfer pauses).
  bool MayTake(size_t n) {
    if (pool->rate_.Clamp(n) < n) return false;
    pool->rate_.Consume(n);
    return true;
  }

  // Makes room for `need` bytes of body in memory, counted before they are taken (the string's
  // growth included); false when they do not fit.
  bool Reserve(uint64_t need) {
    if (need <= counted) return true;
    const Options& o = pool->options_;
    if (need > o.file_threshold) return false;
    const uint64_t grow_to = std::max(need, std::min<uint64_t>(counted * 2, o.file_threshold));
    if (!pool->memory_.TryAdd(grow_to - counted)) return false;
    counted = grow_to;
    body.reserve(static_cast<size_t>(grow_to));
    return true;
  }

  void Take(const char* data, size_t n) {
    if (!file && !Reserve(body.size() + n)) {
      if (request.body_file.empty()) throw platform::Error("Body larger than the memory budget");
      OpenFile(true);
      if (!validator.empty()) WritePartialValidator(request.body_file, validator);
      pool->StartStream(*this);
    }
    if (file) {
      file->WriteAll(data, static_cast<int64_t>(n));
    } else {
      body.append(data, n);
    }
    received += n;
    pool->received_total_ += n;
    if (streamed && file) streamed->feed->Wrote(offset + received);
    UpdateEntry();
  }
};

namespace {

using Transfer = TransferPool::Transfer;

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  std::string_view value;
  try {
    if (line.starts_with("HTTP/")) {
      t.status_line = CleanStatusLine(line);
      t.etag.clear();
      t.last_modified.clear();
      t.content_range.clear();
    } else if (HeaderIs(line, "etag", value)) {
      t.etag = value;
    } else if (HeaderIs(line, "last-modified", value)) {
      t.last_modified = value;
    } else if (HeaderIs(line, "content-range", value)) {
      t.content_range = value;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 && !t.Begin()) return 0;
    }
  } catch (const std::exception& e) {
    t.failure = e.what();
    t.failure_cause = platform::CauseOf(e);
    return 0;
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.keep_body) {
    // A refused request's page is not wanted: a little of it is read (the connection may then be
    // kept), an endless one ends the request.
    t.refused_received += n;
    if (t.refused_received <= t.limits.refused_body) return n;
    t.refused_cut = true;
    return 0;
  }
  if (t.offset + t.received + n > t.max_body) {
    t.too_large = true;
    return 0;
  }
  if (!t.MayTake(n)) {
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    t.Take(data, n);
  } catch (const std::exception& e) {
    t.failure = e.what();
    t.failure_cause = platform::CauseOf(e);
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A transfer paused by the rate limit is held by this side, not slowed by the server.
  if (t.watch.Expired(platform::TickCount(), static_cast<uint64_t>(std::max<curl_off_t>(0, dlnow)),
                      t.paused)) {
    t.read_timed_out = true;
    return 1;
  }
  return 0;
}

// The failure of a finished request, in the words of the shared client.
void Classify(const Transfer& t, int code, FetchResult& r) {
  using platform::ErrorCause;
  const CURLcode rc = static_cast<CURLcode>(code);
  r.kind = HttpErrorKind::kOther;
  if (rc == CURLE_OK || t.refused_cut) {
    r.kind = HttpErrorKind::kStatus;
    r.error = t.status_line;
    r.cause = ErrorCause::kHttpStatus;
    r.status = StatusOfLine(t.status_line);
  } else if (t.too_large) {
    r.error = "Response larger than " + std::to_string(t.max_body) + " bytes";
    r.cause = ErrorCause::kTooLarge;
  } else if (!t.failure.empty()) {
    r.error = t.failure;
    r.cause = t.failure_cause;
  } else if (t.read_timed_out) {
    r.error = "Read timed out.";
    r.cause = ErrorCause::kTimedOut;
  } else {
    r.error = t.error_buffer[0] != '\0' ? t.error_buffer : curl_easy_strerror(rc);
    r.cause = CauseOfCurlCode(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      r.kind = HttpErrorKind::kConnectTimeout;
    } else if (rc == CURLE_GOT_NOTHING || rc == CURLE_PARTIAL_FILE) {
      r.kind = HttpErrorKind::kConnectionClosed;
    }
  }
}

}  // namespace

TransferPool::TransferPool(Options options)
    : options_(std::move(options)),
      memory_(options_.memory_budget),
      rate_(options_.max_rate, kReceiveBuffer, platform::TickCount()) {
  CurlGlobalInit();
  options_.concurrency = std::max(1, options_.concurrency);
  multi_ = curl_multi_init();
  if (!multi_) throw HttpError(HttpErrorKind::kOther, "Out of memory");
  CURLM* multi = static_cast<CURLM*>(multi_);
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options_.concurrency));
  for (int i = 0; i < options_.prepare_workers; ++i) {
    ++g_threads;
    preparers_.emplace_back([this] {
      Prepare();
      --g_threads;
    });
  }
  ++g_threads;
  thread_ = std::thread([this] {
    Loop();
    --g_threads;
  });
}

TransferPool::~TransferPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  // Every transfer has ended, so every streaming step ends (or gives up) without waiting more.
  for (auto& s : streamed_) s->thread.join();
  streamed_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    prepare_quit_ = true;
  }
  prepare_cv_.notify_all();
  for (std::thread& t : preparers_) t.join();
  // Before the count their held bytes leave.
  prepare_queue_.clear();
  entries_.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

int TransferPool::Threads() { return g_threads; }

void TransferPool::SetBase(const std::string& base) {
  std::lock_guard<std::mutex> lock(mutex_);
  base_ = base;
}

void TransferPool::Add(FetchRequest request) {
  std::vector<FetchRequest> one;
  one.push_back(std::move(request));
  Add(std::move(one));
}

void TransferPool::Add(std::vector<FetchRequest> requests) {
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (FetchRequest& request : requests) {
      if (entries_.count(request.line) != 0) continue;
      Entry& e = entries_[request.line];
      e.request = std::move(request);
      e.generation = next_generation_++;
      added = true;
    }
  }
  // Nothing new (a line asking for what it fetched ahead): the transfer thread sleeps on.
  if (added) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool TransferPool::Has(uint32_t line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(line) != 0;
}

std::optional<FetchResult> TransferPool::Take(uint32_t line, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] {
    auto it = entries_.find(line);
    return it == entries_.end() || it->second.state == Entry::State::kDone;
  };
  done_cv_.wait_for(lock, timeout, ready);
  auto it = entries_.find(line);
  if (it == entries_.end() || it->second.state != Entry::State::kDone) return std::nullopt;
  FetchResult out = std::move(it->second.result);
  entries_.erase(it);  // the body is the caller's now
  return out;
}

void TransferPool::Drop(uint32_t line) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = entries_.find(line);
  if (it == entries_.end()) return;
  entries_.erase(it);
  DropQueuedPreparing([line](const Preparing& p) { return p.line == line; });
  // A running transfer sees its entry gone on the next pass and ends.
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  // A prepare step sees it at its next piece; what it writes is not touched after this returns.
  done_cv_.wait(lock, [&] { return preparing_.count(line) == 0; });
}

void TransferPool::Forget(uint32_t line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto e = entries_.find(line);
    auto t = running_.find(line);
    if (e != entries_.end() && t != running_.end() && t->second->generation == e->second.generation)
      forgotten_.insert(e->second.generation);
  }
  Drop(line);
}

void TransferPool::StopAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_all_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  // Every request is done (as stopped) once the pool thread has been round, and every prepare
  // step has given up.
  std::unique_lock<std::mutex> lock(mutex_);
  done_cv_.wait(lock, [&] {
    for (const auto& [line, e] : entries_) {
      if (e.state != Entry::State::kDone) return false;
    }
    return preparing_.empty();
  });
}

bool TransferPool::Progress(uint32_t line, int64_t& received, int64_t& expected) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(line);
  if (it == entries_.end()) return false;
  received = it->second.received;
  expected = it->second.expected;
  return true;
}

uint64_t TransferPool::BytesAnnouncedRemaining() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t sum = 0;
  for (const auto& [line, e] : entries_) {
    if (e.state == Entry::State::kRunning && e.expected > e.received) {
      sum += static_cast<uint64_t>(e.expected - e.received);
    }
  }
  return sum;
}

uint64_t TransferPool::ActiveMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_ms_ + (active_since_ != 0 ? platform::TickCount() - active_since_ : 0);
}

size_t TransferPool::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

uint64_t TransferPool::MemoryHeld() const { return memory_.Held(); }

// ---- the pool thread ----

void TransferPool::Loop() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  for (;;) {
    bool stop = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) break;
      stop = stop_all_;
    }
    if (!stop && options_.stop && options_.stop()) {
      std::lock_guard<std::mutex> lock(mutex_);
      stop = stop_all_ = true;
    }
    if (stop) EndAll();
    // Requests dropped (or added again) while running end here, their bodies kept.
    std::vector<Transfer*> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [line, t] : running_) {
        auto it = entries_.find(line);
        if (it == entries_.end() || it->second.generation != t->generation) {
          dropped.push_back(t.get());
        }
      }
    }
    for (Transfer* t : dropped) Finish(t, CURLE_ABORTED_BY_CALLBACK, true);
    if (!stop) StartQueued();
    int still = 0;
    curl_multi_perform(multi, &still);
    int queued = 0;
    bool finished = false;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
      if (t) Finish(t, m->data.result, false);
      finished = true;
    }
    Refill();
    TrackActive();
    ReapStreams();
    // A transfer that ended leaves its connection free: the next request starts on it now, not
    // after the wait below (a round trip saved per file on a slow link).
    if (finished) continue;
    curl_multi_poll(multi, nullptr, 0, rate_.WaitMs(kPollMs), nullptr);
  }
  EndAll();
  TrackActive();
}

void TransferPool::TrackActive() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = platform::TickCount();
  if (!running_.empty() && active_since_ == 0) {
    active_since_ = now;
  } else if (running_.empty() && active_since_ != 0) {
    active_ms_ += now - active_since_;
    active_since_ = 0;
  }
}

void TransferPool::Refill() {
  if (!rate_.Limited()) return;
  rate_.Refill(platform::TickCount());
  // A paused transfer goes on once a piece of it may move.
  if (rate_.Clamp(kReceiveBuffer) == 0) return;
  for (auto& [line, t] : running_) {
    if (t->paused) {
      t->paused = false;
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
  }
}

void TransferPool::StartQueued() {
  struct Pick {
    uint32_t line;
    uint64_t generation;
    FetchRequest request;
  };
  std::vector<Pick> picks;
  std::string base;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    base = base_;
    size_t slots = static_cast<size_t>(options_.concurrency);
    for (auto& [line, e] : entries_) {
      if (running_.size() + picks.size() >= slots) break;
      if (e.state != Entry::State::kQueued || running_.count(line) != 0) continue;
      e.state = Entry::State::kRunning;
      e.received = 0;
      e.expected = 0;
      picks.push_back({line, e.generation, e.request});
    }
  }
  for (const Pick& p : picks) Start(p.line, p.generation, p.request, base);
}

void TransferPool::Start(uint32_t line, uint64_t generation, const FetchRequest& request,
                         const std::string& base) {
  auto t = std::make_unique<Transfer>();
  t->pool = this;
  t->request = request;
  t->generation = generation;
  t->base = base;
  t->url = ToUrlPath(base + request.remote_path) + "?rand=" + RandValue();
  t->read_timeout_ms = static_cast<uint64_t>(std::max(0, options_.read_timeout_ms));
  t->max_body = request.max_body != 0 ? request.max_body : t->limits.copy_body;
  if (!shell::IsSupportedServerUrl(t->url)) {
    FetchResult r;
    r.error = "Адрес не поддерживается (нужен http:// или https://): " + t->url;
    r.cause = platform::ErrorCause::kUnsupportedUrl;
    r.url = t->url;
    r.base = base;
    Complete(line, generation, std::move(r));
    return;
  }
  // A body kept from a cut request is resumed when the server gave a validator for it.
  if (!request.body_file.empty()) {
    const int64_t kept = platform::FileSize(request.body_file);
    std::string validator = kept > 0 ? ReadPartialValidator(request.body_file) : std::string();
    if (kept > 0 && !validator.empty()) {
      t->offset = static_cast<uint64_t>(kept);
      t->sent_validator = std::move(validator);
    } else if (kept >= 0) {
      DeletePartial(request.body_file);
    }
  }
  CURL* h = curl_easy_init();
  if (!h) {
    FetchResult r;
    r.error = "Out of memory";
    Complete(line, generation, std::move(r));
    return;
  }
  t->easy = h;
  curl_easy_setopt(h, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(h, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout_ms));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Over TLS the server may offer HTTP/2: wait for the first connection to say so rather than
  // open more. (Plain HTTP stays 1.1, where waiting would only serialise the transfers.)
  if (t->url.starts_with("https:")) curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  const std::string ca = CaFile();
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  t->headers = curl_slist_append(nullptr, (std::string("Accept: ") + kAcceptHeader).c_str());
  if (t->offset > 0) {
    t->headers =
        curl_slist_append(t->headers, ("Range: bytes=" + std::to_string(t->offset) + "-").c_str());
    t->headers = curl_slist_append(t->headers, ("If-Range: " + t->sent_validator).c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers);
  t->watch.Start(platform::TickCount(), t->read_timeout_ms, t->limits.rate_floor);
  curl_multi_add_handle(static_cast<CURLM*>(multi_), h);
  std::lock_guard<std::mutex> lock(mutex_);
  running_[line] = std::move(t);
}

void TransferPool::Complete(uint32_t line, uint64_t generation, FetchResult result,
                            HeldBytes held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dropped or ended meanwhile: nobody waits for this outcome, and its bytes go with it.
    if (!Wanted(line, generation)) return;
    Entry& e = entries_.find(line)->second;
    e.state = Entry::State::kDone;
    e.result = std::move(result);
    if (e.result.in_file || !e.result.ok) std::string().swap(e.result.body);
    held.Keep(e.result.body.size());
    e.held = std::move(held);
  }
  done_cv_.notify_all();
}

bool TransferPool::Wanted(uint32_t line, uint64_t generation) const {
  auto it = entries_.find(line);
  return it != entries_.end() && it->second.generation == generation &&
         it->second.state == Entry::State::kRunning;
}

void TransferPool::Finish(Transfer* t, int code, bool stopped) {
  std::unique_ptr<Transfer> owned;
  bool forgotten = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forgotten = forgotten_.erase(t->generation) != 0;
    auto it = running_.find(t->request.line);
    if (it != running_.end() && it->second.get() == t) {
      owned = std::move(it->second);
      running_.erase(it);
    }
  }
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  curl_easy_cleanup(t->easy);
  t->easy = nullptr;
  curl_slist_free_all(t->headers);
  t->headers = nullptr;
  const std::string& body_file = t->request.body_file;

  FetchResult r;
  r.url = t->url;
  r.base = t->base;
  r.resumed_from = t->offset;
  if (!stopped && t->restart && t->streamed) {
    // A step already reads this body: it cannot start over under it, so the request fails and
    // is asked for anew.
    r.error = "The server did not resume the transfer";
    EndStream(*t, std::move(r), false);
    return;
  }
  if (!stopped && t->restart) {
    // Start over without the kept part.
    t->file.reset();
    if (!body_file.empty()) DeletePartial(body_file);
    t->ReleaseMemory();
    bool again = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(t->request.line);
      if (it != entries_.end() && it->second.generation == t->generation &&
          ++it->second.restarts <= kMaxRestarts) {
        it->second.state = Entry::State::kQueued;
        again = true;
      }
    }
    if (again) return;
    r.error = "The server did not resume the transfer";
    Complete(t->request.line, t->generation, std::move(r));
    return;
  }
  if (!stopped && code == CURLE_OK && t->keep_body) {
    r.ok = true;
    r.size = t->offset + t->received;
    try {
      if (t->file) {
        // Written, not flushed to disk: what a crash loses the final MD5 check catches.
        t->file.reset();
        r.in_file = true;
      }
    } catch (const std::exception& e) {
      r.ok = false;
      r.error = e.what();
      r.cause = platform::CauseOf(e);
    }
    if (t->streamed) {
      // The step has read the body while it came; its thread hands the result over.
      t->ReleaseMemory();
      const bool whole = r.ok;
      EndStream(*t, std::move(r), whole);
      return;
    }
    HeldBytes held;
    if (!r.in_file) {
      r.body = std::move(t->body);
      // Held by its length from here on: the room grown for an unannounced body goes.
      if (r.body.capacity() > r.body.size() + r.body.size() / 8) r.body.shrink_to_fit();
      // The result holds its body's bytes until it is taken or thrown away.
      held = HeldBytes(memory_, std::exchange(t->counted, 0));
      held.Keep(r.body.size());
    } else {
      t->ReleaseMemory();
    }
    if (r.ok && t->request.prepare) {
      Preparing p{t->request.line, t->generation, std::move(r), std::move(t->request.prepare),
                  std::move(held)};
      {
        // Queued (or begun) only while the request is still wanted, under the lock Drop takes:
        // once Drop has returned, no step of the request starts.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Wanted(p.line, p.generation)) return;
        if (preparers_.empty()) {
          preparing_[p.line] = p.generation;
        } else {
          prepare_queue_.push_back(std::move(p));
        }
      }
      if (preparers_.empty()) {
        PrepareAndHandOver(std::move(p));  // no workers: here, before the result is handed over
      } else {
        prepare_cv_.notify_one();
      }
      return;
    }
    Complete(t->request.line, t->generation, std::move(r), std::move(held));
    return;
  }
  if (stopped) {
    r.stopped = true;
    r.error = "Disconnected.";
  } else {
    Classify(*t, code, r);
  }
  // Keep what arrived when the rest can be asked for; otherwise nothing of it.
  const bool resumable = !forgotten && t->keep_body && !t->too_large && !t->validator.empty() &&
                         !body_file.empty() && (t->offset + t->received) > 0;
  try {
    if (resumable && !t->file && !t->body.empty()) {
      t->OpenFile(true);
      WritePartialValidator(body_file, t->validator);
    }
  } catch (const std::exception&) {
    t->file.reset();
    DeletePartial(body_file);
  }
  t->file.reset();
  if (!resumable && t->keep_body && (t->received > 0 || t->offset > 0) && !body_file.empty()) {
    DeletePartial(body_file);
  }
  t->ReleaseMemory();
  if (t->streamed) {
    EndStream(*t, std::move(r), false);
    return;
  }
  Complete(t->request.line, t->generation, std::move(r));
}

void TransferPool::EndAll() {
  std::vector<Transfer*> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [line, t] : running_) all.push_back(t.get());
  }
  for (Transfer* t : all) Finish(t, CURLE_ABORTED_BY_CALLBACK, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    DropQueuedPreparing([](const Preparing&) { return true; });
    for (auto& [line, e] : entries_) {
      if (e.state == Entry::State::kDone) continue;
      e.state = Entry::State::kDone;
      e.result = FetchResult();
      e.result.stopped = true;
      e.result.error = "Disconnected.";
      e.result.base = base_;
    }
  }
  done_cv_.notify_all();
}

// ---- the streaming steps ----

void TransferPool::StartStream(Transfer& t) {
  if (!t.request.stream || t.streamed || t.request.body_file.empty()) return;
  auto s = std::make_unique<Streamed>();
  s->line = t.request.line;
  s->generation = t.generation;
  s->feed->Wrote(t.offset + t.received);
  {
    // Registered as a prepare step is, under the lock Drop takes: Drop waits for it to end.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Wanted(s->line, s->generation)) return;  // dropped: the loop ends the transfer
    preparing_[s->line] = s->generation;
  }
  Streamed* raw = s.get();
  try {
    ++g_threads;
    s->thread = std::thread([this, raw, step = t.request.stream, path = t.request.body_file] {
      RunStream(*raw, step, path);
      --g_threads;
      raw->ended = true;
    });
  } catch (...) {
    --g_threads;
    StepEnded(raw->line, raw->generation);
    throw;
  }
  t.streamed = raw;
  streamed_.push_back(std::move(s));
}

void TransferPool::EndStream(Transfer& t, FetchResult r, bool whole) {
  Streamed& s = *std::exchange(t.streamed, nullptr);
  s.result = std::move(r);
  s.feed->End(whole);
}

void TransferPool::RunStream(Streamed& s, const decltype(FetchRequest::stream)& step,
                             const std::string& path) {
  PreparedBody prepared;
  try {
    GrowingBody body(path, s.feed);
    step(body, prepared, [this, &s] { return PrepareAbandoned(s.line, s.generation); });
  } catch (const BodyGone&) {
    prepared = PreparedBody();
  } catch (const std::exception& e) {
    prepared = PreparedBody();
    prepared.error = e.what();
  }
  // The outcome is the transfer's, once it has ended; a whole body comes with what the step made.
  s.feed->AwaitEnd();
  FetchResult r = std::move(s.result);
  if (r.ok) {
    r.prepared = std::move(prepared);
    HandOverPrepared(Preparing{s.line, s.generation, std::move(r), {}, HeldBytes()});
  } else {
    Complete(s.line, s.generation, std::move(r));
  }
  StepEnded(s.line, s.generation);
}

void TransferPool::ReapStreams() {
  for (auto it = streamed_.begin(); it != streamed_.end();) {
    if (!(*it)->ended) {
      ++it;
      continue;
    }
    (*it)->thread.join();
    it = streamed_.erase(it);
  }
}

// ---- the prepare workers ----

void TransferPool::DropQueuedPreparing(const std::function<bool(const Preparing&)>& which) {
  for (auto it = prepare_queue_.begin(); it != prepare_queue_.end();) {
    if (!which(*it)) {
      ++it;
      continue;
    }
    it = prepare_queue_.erase(it);  // its held bytes with it
  }
}

bool TransferPool::PrepareAbandoned(uint32_t line, uint64_t generation) {
  if (PoolStopping()) return true;  // a stop the step sees is kept, whatever the caller's says next
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(line);
  return it == entries_.end() || it->second.generation != generation;
}

bool TransferPool::PoolStopping() {
  if (options_.stop && options_.stop()) {
    // As the pool thread does when it sees the stop: it then ends every request as stopped.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_all_ = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return quit_ || stop_all_ || prepare_quit_;
}

void TransferPool::HandOverPrepared(Preparing p) {
  // A step stopped midway has made nothing of its body: the request ends as stopped with the
  // others (EndAll), never as a body that is ready. A dropped request's result is ignored.
  if (PoolStopping()) return;
  Complete(p.line, p.generation, std::move(p.result), std::move(p.held));
}

void TransferPool::PrepareAndHandOver(Preparing p) {
  const uint32_t line = p.line;
  const uint64_t generation = p.generation;
  RunPrepare(p);
  HandOverPrepared(std::move(p));
  StepEnded(line, generation);
}

void TransferPool::StepEnded(uint32_t line, uint64_t generation) {
  {
    // Once the result is handed over the line may be taken and asked for again: the step of that
    // later request keeps its mark.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = preparing_.find(line);
    if (it != preparing_.end() && it->second == generation) preparing_.erase(it);
  }
  done_cv_.notify_all();
}

void TransferPool::RunPrepare(Preparing& p) {
  try {
    p.prepare(p.result, [this, line = p.line, generation = p.generation] {
      return PrepareAbandoned(line, generation);
    });
  } catch (const std::exception& e) {
    p.result.prepared = PreparedBody();
    p.result.prepared.error = e.what();
  }
  p.held.Keep(p.result.body.size());  // a body the step let go of is no longer held
}

void TransferPool::Prepare() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    prepare_cv_.wait(lock, [&] { return prepare_quit_ || !prepare_queue_.empty(); });
    if (prepare_quit_) return;  // what is still queued belongs to requests ended already
    Preparing p = std::move(prepare_queue_.front());
    prepare_queue_.pop_front();
    preparing_[p.line] = p.generation;
    lock.unlock();
    PrepareAndHandOver(std::move(p));
    lock.lock();
  }
}

}  // namespace net
