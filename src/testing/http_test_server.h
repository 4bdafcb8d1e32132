#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_util {

// An in-process HTTP/1.1 server on 127.0.0.1 (a free port) for transfer tests, with fault
// injection per path. Paths without a response answer 404. Connections are kept alive.
class HttpTestServer {
 public:
  enum class Fault {
    kNone,   // the status and body as given
    kSlow,   // waits `delay` before answering
    kStall,  // sends the headers and the first half of the body, then waits `delay`, then the rest
    kCutShort,  // announces the whole length, sends the first half and closes the connection
    kEndless,   // no length: sends `body` over and over until the client goes away
    kTrickle,   // no length: sends `body` over and over, one byte every `delay`
  };
  struct Response {
    int status = 200;
    std::string body;
    Fault fault = Fault::kNone;
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<std::string, std::string>> headers;
    // A request "Range: bytes=N-" gets 206 and the body from N (the fault applies to that part),
    // unless its If-Range differs from the ETag among `headers`. Otherwise Range is ignored.
    bool honour_ranges = false;
  };
  struct Request {
    std::string path;    // decoded path, "/element/a/b.dat"
    std::string target;  // as sent, with the query: "/element/a/b.dat?rand=123"
    std::map<std::string, std::string> headers;  // names lower-cased
    int remote_port = 0;   // the same port for requests on one kept-alive connection
    size_t body_size = 0;  // bytes of body the answer was to carry (before any fault)
  };

  // With `tls`, https:// with a fresh self-signed certificate for 127.0.0.1 that a client must
  // be told to trust (CertificateFile).
  explicit HttpTestServer(bool tls = false);
  ~HttpTestServer();  // releases waiting faults at once and stops
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/" (https:// with tls)
  std::string BaseUrl() const;
  // The certificate as a PEM file (empty without tls).
  const std::string& CertificateFile() const;

  // The response for `path` (starting with "/"), replacing an earlier one. A path with a query,
  // "/a.php?f=1", answers only requests for "/a.php" whose query holds each of those parameters,
  // ahead of the plain path's response.
  void Serve(const std::string& path, Response response);
  void Serve(const std::string& path, std::string body, int status = 200);

  std::vector<Request> Requests() const;
  // Requests whose path equals `path`.
  size_t RequestCount(const std::string& path) const;

  // Ends every wait of kSlow and kStall responses now (and of later ones).
  void ReleaseWaiters();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// A TCP port that misbehaves below HTTP.
class RawTcpServer {
 public:
  enum class Mode {
    kBlackhole,  // connections are never accepted: a connect hangs until the client's time-out
    kReset,      // reads the request, then resets the connection
  };
  explicit RawTcpServer(Mode mode);
  ~RawTcpServer();
  RawTcpServer(const RawTcpServer&) = delete;
  RawTcpServer& operator=(const RawTcpServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const;

 private:
  void Loop();

  Mode mode_;
  int listen_fd_ = -1;
  int filler_fd_ = -1;  // fills the blackhole's accept queue
  int port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::thread thread_;
};

// `data` as one zlib stream (RFC 1950).
std::string ZlibCompress(std::string_view data);

}  // namespace testing_util
