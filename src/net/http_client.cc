#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "net/ca_file.h"
#include "net/curl_util.h"
#include "net/transfer_failure.h"
#include "net/transfer_limits.h"
#include "net/transport_state.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/server_list.h"

namespace net {
namespace {

constexpr long kMaxRedirects = 20;
// Larger pieces than libcurl's default mean fewer callbacks on big files.
constexpr long kReceiveBuffer = 256 * 1024;
constexpr curl_off_t kMaxReserve = curl_off_t{512} << 20;

// One request's callbacks and what they saw.
struct Transfer {
  std::string* body = nullptr;  // the body goes here, or to `sink`
  const BodySink* sink = nullptr;
  bool sink_refused = false;
  uint64_t max_body = kMaxBodySize;
  bool keep_error_pages = false;  // the platform client keeps the body of any status
  const WorkEvents* events = nullptr;
  std::function<bool()> abort;
  uint64_t read_timeout_ms = 0;  // 0: none
  TransferLimits limits = Limits();

  CURL* handle = nullptr;
  std::string status_line;
  bool keep_body = true;
  uint64_t received = 0;
  uint64_t refused_received = 0;  // bytes of a refused status's page, read and dropped
  bool refused_cut = false;       // that page was longer than its bound: the request ends
  bool too_large = false;
  bool aborted = false;
  bool read_timed_out = false;
  std::string failure;  // an error raised inside a callback
  ProgressWatch watch;
};

// The callbacks run inside libcurl's C code: nothing may be thrown through it, so a failure is
// kept in `failure` and the transfer is ended by the callback's result.

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.status_line = CleanStatusLine(line);
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return n;  // an interim response; the real one follows
    t.keep_body = t.keep_error_pages || (code >= 200 && code < 300);
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.keep_body && length > 0 && static_cast<uint64_t>(length) > t.max_body) {
      t.too_large = true;
      return 0;
    }
    try {
      // One allocation for an announced body instead of growing it piece by piece (a
      // lying length costs at most kMaxReserve).
      if (t.body && t.keep_body && length > 0) {
        t.body->reserve(static_cast<size_t>(std::min<curl_off_t>(length, kMaxReserve)));
      }
      if (t.keep_body && t.events && t.events->begin) t.events->begin(length > 0 ? length : 0);
    } catch (const std::exception& e) {
      t.failure = e.what();
      return 0;
    }
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t.keep_body) {
    // A refused request's page is not wanted: a little of it is read (the connection may then be
    // kept), an endless one ends the request.
    t.refused_received += n;
    if (t.refused_received <= t.limits.refused_body) return n;
    t.refused_cut = true;
    return 0;
  }
  t.received += n;
  if (t.received > t.max_body) {
    t.too_large = true;
    return 0;
  }
  try {
    if (t.body) t.body->append(data, n);
    if (t.sink && !(*t.sink)(data, n)) {
      t.sink_refused = true;
      return 0;
    }
  } catch (const std::exception& e) {
    t.failure = e.what();
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  try {
    if (t.events && t.events->work && t.keep_body) t.events->work(dlnow);
    if (t.abort && t.abort()) {
      t.aborted = true;
      return 1;
    }
  } catch (const std::exception& e) {
    t.failure = e.what();
    return 1;
  }
  if (t.watch.Expired(platform::TickCount(),
                      static_cast<uint64_t>(std::max<curl_off_t>(0, dlnow)))) {
    t.read_timed_out = true;
    return 1;
  }
  return 0;
}

void SetCommonOptions(CURL* h, Transfer& t, char* error_buffer) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  std::lock_guard<std::mutex> lock(ca_file::Mutex());
  const std::string& ca = ca_file::Path();
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.empty() ? nullptr : ca.c_str());
}

[[noreturn]] void Fail(HttpErrorKind kind, const std::string& message, platform::ErrorCause cause,
                       const std::string& server) {
  throw HttpError(kind, message, cause, server);
}

// Runs the request set up on `h`; raises HttpError for a failure of any kind.
void Perform(CURL* h, Transfer& t, const std::string& url, char* error_buffer) {
  using platform::ErrorCause;
  if (!shell::IsSupportedServerUrl(url)) {
    throw HttpError(HttpErrorKind::kOther,
                    "Адрес не поддерживается (нужен http:// или https://): " + url,
                    ErrorCause::kUnsupportedUrl, url);
  }
  t.handle = h;
  t.watch.Start(platform::TickCount(), t.read_timeout_ms, t.limits.rate_floor);
  error_buffer[0] = '\0';
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  CURLcode rc = curl_easy_perform(h);
  const std::string server = ServerOfUrl(url);
  if (rc == CURLE_OK || t.refused_cut) {
    if (!t.keep_body) {
      long code = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      throw HttpError(HttpErrorKind::kStatus, t.status_line, ErrorCause::kHttpStatus, server,
                      static_cast<int>(code));
    }
    return;
  }
  if (t.too_large) {
    Fail(HttpErrorKind::kOther, "Response larger than " + std::to_string(t.max_body) + " bytes",
         ErrorCause::kTooLarge, server);
  }
  if (!t.failure.empty()) Fail(HttpErrorKind::kOther, t.failure, ErrorCause::kTransfer, server);
  if (t.sink_refused)
    Fail(HttpErrorKind::kOther, "Body not taken by its receiver", ErrorCause::kIo, server);
  if (t.read_timed_out)
    Fail(HttpErrorKind::kOther, "Read timed out.", ErrorCause::kTimedOut, server);
  if (t.aborted) Fail(HttpErrorKind::kOther, "Disconnected.", ErrorCause::kAborted, server);
  std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
  const ErrorCause cause = CauseOfCurlCode(rc);
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:  // only the connect time-out is a libcurl time-out here
      Fail(HttpErrorKind::kConnectTimeout, message, cause, server);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      Fail(HttpErrorKind::kConnectionClosed, message, cause, server);
    default:
      Fail(HttpErrorKind::kOther, message, cause, server);
  }
}

}  // namespace

HttpClient::HttpClient() { CurlGlobalInit(); }

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
  if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void HttpClient::SetWorkEvents(WorkEvents events) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_ = std::move(events);
}

void HttpClient::Get(const std::string& url, std::string& body, uint64_t max_body) {
  body.clear();
  Run(url, &body, nullptr, max_body);
}

void HttpClient::Get(const std::string& url, const BodySink& sink, uint64_t max_body) {
  Run(url, nullptr, &sink, max_body);
}

void HttpClient::Run(const std::string& url, std::string* body, const BodySink* sink,
                     uint64_t max_body) {
  std::lock_guard<std::mutex> lock(mutex_);
  abort_ = false;
  if (!share_) {
    CURLSH* share = curl_share_init();
    if (!share)
      throw HttpError(HttpErrorKind::kOther, "Out of memory", platform::ErrorCause::kOutOfMemory);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share_ = share;
  }
  if (!handle_) {
    CURL* h = curl_easy_init();
    if (!h)
      throw HttpError(HttpErrorKind::kOther, "Out of memory", platform::ErrorCause::kOutOfMemory);
    curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(share_));
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookies in memory only
    handle_ = h;
  }
  CURL* h = static_cast<CURL*>(handle_);
  Transfer t;
  t.body = body;
  t.sink = sink;
  t.max_body = max_body == 0 ? max_body_.load() : std::min(max_body, max_body_.load());
  t.events = &events_;
  t.abort = [this] { return abort_.load(); };
  t.read_timeout_ms = static_cast<uint64_t>(std::max(0, read_timeout_ms_.load()));
  char error_buffer[CURL_ERROR_SIZE];
  SetCommonOptions(h, t, error_buffer);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_ms_.load()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  static const std::string accept = std::string("Accept: ") + kAcceptHeader;
  curl_slist* headers = curl_slist_append(nullptr, accept.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  try {
    Perform(h, t, url, error_buffer);
  } catch (...) {
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    throw;
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
}

void HttpClient::Disconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
  handle_ = nullptr;
}

HttpClient& IdHTTP() {
  static HttpClient* client = [] {
    auto* c = new HttpClient();  // lives to the end: workers may still hold it at exit
    c->SetWorkEvents({IdHTTPWorkBegin, IdHTTPWork});
    return c;
  }();
  return *client;
}

namespace {

// Hands the latest progress to the main thread without waiting for it: at most one update is
// queued at a time, and it shows whatever is latest when it runs.
void ShowProgress(int64_t position, int64_t maximum) {
  TransportState& u = Transport();
  u.ProgressPosition = position;
  u.ProgressMaximum = maximum;
  if (u.ProgressQueued.exchange(true)) return;
  platform::PostToMainThread([] {
    TransportState& s = Transport();
    s.ProgressQueued = false;
    shell::SetProgress(s.ProgressPosition, s.ProgressMaximum);
  });
}

}  // namespace

void IdHTTPWorkBegin(int64_t expected) {
  Transport().WorkExpected = expected;
  Transport().WorkShown = 0;
  ShowProgress(0, expected);
}

void IdHTTPWork(int64_t count) {
  int64_t expected = Transport().WorkExpected;
  if (expected > 0) {
    // Only steps the bar can show are handed on.
    int64_t shown = std::min<int64_t>(count, expected) / std::max<int64_t>(1, expected / 1000);
    if (shown != Transport().WorkShown.exchange(shown)) ShowProgress(count, expected);
  }
  // A closing launcher does not wait for the rest of a transfer either.
  if (shell::App().StopRequested || shell::App().AppClosing) IdHTTP().Abort();
}

namespace {

void PlatformRun(const std::string& url, std::string* body, const BodySink* sink,
                 const std::function<bool()>& abort, uint64_t max_body, RequestLimits limits) {
  CurlGlobalInit();
  CURL* h = curl_easy_init();
  if (!h)
    throw HttpError(HttpErrorKind::kOther, "Out of memory", platform::ErrorCause::kOutOfMemory);
  Transfer t;
  t.body = body;
  t.sink = sink;
  t.max_body = max_body;
  t.keep_error_pages = true;
  t.abort = abort;
  t.read_timeout_ms = static_cast<uint64_t>(std::max(0, limits.read_timeout_ms));
  char error_buffer[CURL_ERROR_SIZE];
  SetCommonOptions(h, t, error_buffer);
  if (limits.connect_timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms));
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  try {
    Perform(h, t, url, error_buffer);
  } catch (...) {
    curl_easy_cleanup(h);
    throw;
  }
  curl_easy_cleanup(h);
}

}  // namespace

void PlatformHttpGet(const std::string& url, std::string& body, const std::function<bool()>& abort,
                     uint64_t max_body, RequestLimits limits) {
  body.clear();
  PlatformRun(url, &body, nullptr, abort, max_body, limits);
}

void PlatformHttpGet(const std::string& url, const BodySink& sink,
                     const std::function<bool()>& abort, uint64_t max_body, RequestLimits limits) {
  PlatformRun(url, nullptr, &sink, abort, max_body, limits);
}

namespace ca_file {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& Path() {
  static std::string path;
  return path;
}

}  // namespace ca_file

std::string CaFile() {
  std::lock_guard<std::mutex> lock(ca_file::Mutex());
  return ca_file::Path();
}

}  // namespace net
