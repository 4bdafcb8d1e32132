#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/error.h"

namespace net {

inline constexpr const char* kAcceptHeader =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.4; WOW64; rv:29.0) Gecko/20100101 Firefox/29.0";

inline constexpr int kConnectTimeoutMs = 20000;
// The update run lowers the connect time-out to this when it starts.
inline constexpr int kUpdateConnectTimeoutMs = 7000;
// The longest time a transfer may go without receiving a byte.
inline constexpr int kReadTimeoutMs = 350000;
// Bodies are kept in memory; a response larger than this is refused.
inline constexpr uint64_t kMaxBodySize = uint64_t{4} << 30;

// How a request failed; the download workers report each kind differently.
enum class HttpErrorKind {
  kStatus,            // the server answered with a status outside 2xx
  kConnectionClosed,  // the server closed the connection before the whole response arrived
  kConnectTimeout,    // no connection within the connect time-out
  kOther,             // refused, reset, read time-out, abort, bad address, too large...
};

// A failed request. what() is the error's own message (for a refused status, the status line);
// cause(), subject() (the server, host:port) and code() (a refused status) say what it means.
class HttpError : public platform::Error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message,
            platform::ErrorCause cause = platform::ErrorCause::kTransfer, std::string subject = {},
            int code = 0)
      : platform::Error(message, cause, std::move(subject), code), kind_(kind) {}
  HttpErrorKind kind() const { return kind_; }

 private:
  HttpErrorKind kind_;
};

// Receives a body piece by piece as it arrives; false ends the request.
using BodySink = std::function<bool(const char* data, size_t size)>;

// Work events of a transfer, called on the thread that runs it.
struct WorkEvents {
  // The response's headers are in: its announced body size (0 when unknown).
  std::function<void(int64_t expected)> begin;
  // Called often while the request runs (also while no byte arrives): body bytes so far.
  std::function<void(int64_t count)> work;
};

// The shared HTTP client of the main window: one connection kept alive from request to request,
// cookies kept, the browser's Accept and User-Agent headers, a connect time-out and a read
// (no-progress) time-out, redirects not followed, http:// and https:// only with certificates
// checked. One request at a time (others wait).
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void SetConnectTimeout(int ms) { connect_timeout_ms_ = ms; }
  int ConnectTimeout() const { return connect_timeout_ms_; }
  void SetReadTimeout(int ms) { read_timeout_ms_ = ms; }
  int ReadTimeout() const { return read_timeout_ms_; }
  void SetMaxBodySize(uint64_t bytes) { max_body_ = bytes; }
  uint64_t MaxBodySize() const { return max_body_; }
  void SetWorkEvents(WorkEvents events);

  // GETs `url`; the body goes into `body` (emptied first). Raises HttpError; what arrived before
  // a failure stays in `body`, except the page of a refused status, which is not kept (it is read
  // up to the refused-page limit, transfer_limits.h, and a longer one ends the request). A body
  // longer than `max_body` (0: MaxBodySize, never more than it) ends the request. A transfer ends
  // with "Read timed out." when no byte arrives for the read time-out or its rate stays below the
  // rate floor for as long.
  void Get(const std::string& url, std::string& body, uint64_t max_body = 0);
  // The same, the body handed to `sink` as it arrives instead of being kept.
  void Get(const std::string& url, const BodySink& sink, uint64_t max_body = 0);

  // From any thread: makes the running request fail at once ("Disconnected.").
  void Abort() { abort_ = true; }

  // Closes the kept-alive connection; cookies are kept. Waits for a running request.
  void Disconnect();

 private:
  void Run(const std::string& url, std::string* body, const BodySink* sink, uint64_t max_body);

  std::mutex mutex_;  // one request at a time
  void* handle_ = nullptr;
  void* share_ = nullptr;  // the cookies, which outlive a closed connection
  std::atomic<int> connect_timeout_ms_{kConnectTimeoutMs};
  std::atomic<int> read_timeout_ms_{kReadTimeoutMs};
  std::atomic<uint64_t> max_body_{kMaxBodySize};
  std::atomic<bool> abort_{false};
  WorkEvents events_;
};

// The main window's HTTP client, its work events IdHTTPWorkBegin and IdHTTPWork attached.
HttpClient& IdHTTP();

// The work events: the progress bar shows the body's progress (64-bit counts scaled, handed to
// the main thread without waiting); a stop request or the launcher's closing disconnects the
// client, which ends the running transfer with an error.
void IdHTTPWorkBegin(int64_t expected);
void IdHTTPWork(int64_t count);

// Time limits of a platform request, in milliseconds (0: none): the connect time-out, and the
// longest time the transfer may go without receiving a byte.
struct RequestLimits {
  int connect_timeout_ms = 0;
  int read_timeout_ms = 0;
};

// The platform's HTTP client: one request on a connection of its own, no headers of ours and only
// the time-outs of `limits`, redirects followed (http:// and https:// only, certificates
// checked); the body of any status is the result, up to `max_body`. `abort`, when given, is polled
// (also while no byte arrives) and ends the request ("Disconnected."). The rate floor applies
// with the read time-out as in HttpClient::Get. Raises HttpError.
void PlatformHttpGet(const std::string& url, std::string& body,
                     const std::function<bool()>& abort = {}, uint64_t max_body = kMaxBodySize,
                     RequestLimits limits = {});
// The same, the body handed to `sink` as it arrives.
void PlatformHttpGet(const std::string& url, const BodySink& sink,
                     const std::function<bool()>& abort = {}, uint64_t max_body = kMaxBodySize,
                     RequestLimits limits = {});

}  // namespace net
