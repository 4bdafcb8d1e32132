#include "testing/http_test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#ifdef _WIN32
// httplib.h brought in Winsock; its sockets are not file descriptors.
#include <io.h>
// Lets RawTcpServer::Loop call ::poll with the same pollfd code on both platforms.
#define poll WSAPoll
namespace {
int CloseSocket(int fd) { return ::closesocket(static_cast<SOCKET>(fd)); }
// Only fills in a free name here and creates no file, unlike the POSIX variant below.
char* MakeTempFile(char* name_template) { return ::_mktemp(name_template); }
}  // namespace
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
namespace {
int CloseSocket(int fd) { return ::close(fd); }
// Replaces the X's of the template in place and leaves an empty file behind under that name, to be
// reopened by path. Returns null on failure.
char* MakeTempFile(char* name_template) {
  int fd = ::mkstemp(name_template);
  if (fd < 0) return nullptr;
  ::close(fd);
  return name_template;
}
}  // namespace
#endif

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace testing_util {

// ---- TLS ----

namespace {

// Turns a failed OpenSSL or file step into an exception, so the owners on the stack release what
// was built so far.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// A server with a fresh self-signed certificate for 127.0.0.1 (its own authority), and the path
// of that certificate as PEM.
std::pair<std::unique_ptr<httplib::Server>, std::string> MakeTlsServer() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  Check(cert != nullptr, "new");
  // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago (-3600 s) until a day from now (86400 s), so a small clock difference
  // does not make it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer equals the subject, which makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject in the context the extension texts are parsed with.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients match an IP address against the subject alternative name. CA:TRUE and keyCertSign let
  // the same certificate act as the authority that signed it.
  const std::pair<int, const char*> extensions[] = {
      {NID_subject_alt_name, "IP:127.0.0.1"},
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    // X509_add_ext stores a copy (-1 appends it), so the original must still be freed here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers all fields and extensions set above. X509_sign
  // returns the signature's length, or 0 on failure.
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  std::string path = (std::filesystem::temp_directory_path() / "test-cert-XXXXXX").string();
  Check(MakeTempFile(path.data()) != nullptr, "temporary file");
  BIO* bio = BIO_new_file(path.c_str(), "w");
  Check(bio != nullptr, "open");
  // The result is kept until the BIO is closed; checking it at once would leak the BIO when the
  // check throws.
  const bool written = PEM_write_bio_X509(bio, cert.get()) == 1;
  BIO_free(bio);
  Check(written, "write");
  // The server takes references of its own to the certificate and the key.
  auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  Check(server->is_valid(), "server");
  return {std::move(server), path};
}

}  // namespace

// ---- HttpTestServer ----

struct HttpTestServer::Impl {
  // Must stay declared before `server`: members are initialised in declaration order, and the
  // reference is bound to *owned.
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  std::string certificate_file;  // the PEM a client trusts for a tls server

  explicit Impl(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}
  std::thread thread;
  // Guards `released`, `routes` and `requests`; mutable so that const readers could lock it too.
  mutable std::mutex mutex;
  std::condition_variable released_cv;
  // Once set it is never cleared, so every later Wait returns at once.
  bool released = false;
  std::map<std::string, Response> routes;
  std::vector<Request> requests;

  // Waits `delay` or until released; false when released early (the server is going away).
  bool Wait(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the predicate's final value, so true from it means "released", and the
    // negation means the full delay passed.
    return !released_cv.wait_for(lock, delay, [this] { return released; });
  }

  // A route "/p?a=1&b=2" answers requests for /p whose query has a=1 and b=2 (other parameters
  // may follow); it goes before the plain route "/p". Called with `mutex` held.
  std::map<std::string, Response>::iterator FindRoute(const httplib::Request& req) {
    // Keys are visited in sorted order, and the first query route whose parameters all match wins.
    for (auto it = routes.begin(); it != routes.end(); ++it) {
      const std::string& key = it->first;
      const size_t q = key.find('?');
      // Skips plain routes and those whose part before '?' is not exactly the request's path.
      if (q == std::string::npos || key.compare(0, q, req.path) != 0 || q != req.path.size()) {
        continue;
      }
      bool all = true;
      size_t start = q + 1;
      // For "/p?a=1&b=2" (10 characters, q = 2) start is 3 and the pair is "a=1"; then start is 7
      // and the pair is "b=2"; then start is 11, past the end, and the loop stops.
      while (all && start <= key.size()) {
        size_t end = key.find('&', start);
        if (end == std::string::npos) end = key.size();
        const std::string pair = key.substr(start, end - start);
        const size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        // A parameter without '=' must be present with an empty value.
        const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        all = req.has_param(name) && req.get_param_value(name) == value;
        start = end + 1;
      }
      if (all) return it;
    }
    return routes.find(req.path);
  }

  // Serves "Range: bytes=N-" from the route's body when the route honours ranges (and the
  // If-Range matches its ETag); any other Range is ignored. httplib would otherwise cut the body
  // itself after the handler, so the parsed ranges are dropped here.
  static void ApplyRange(const httplib::Request& req, Response& r) {
    const_cast<httplib::Request&>(req).ranges.clear();
    // Without a range to serve, the reply stays the whole body with the route's own status.
    if (!r.honour_ranges || r.status != 200 || !req.has_header("Range")) return;
    const std::string range = req.get_header_value("Range");
    if (!range.starts_with("bytes=") || range.back() != '-') return;
    if (req.has_header("If-Range")) {
      std::string etag;
      // The name is compared exactly as "ETag", and the last such header wins. With none, `etag`
      // stays empty and a non-empty If-Range gets the full body.
      for (const auto& [name, value] : r.headers) {
        if (name == "ETag") etag = value;
      }
      if (req.get_header_value("If-Range") != etag) return;
    }
    // Cuts off "bytes=" (6 characters) and the final '-': "bytes=100-" has 10 characters, so 3 are
    // taken from index 6, giving 100.
    const size_t from = std::stoul(range.substr(6, range.size() - 7));
    // A start at or past the end is answered with the whole body and status 200, not with 416.
    if (from >= r.body.size()) return;
    // Built before the erase, since it needs the full size: 10 bytes from 4 give "bytes 4-9/10",
    // and 6 bytes remain.
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(r.body.size() - 1) + "/" +
                                                std::to_string(r.body.size()));
    r.body.erase(0, from);
    r.status = 206;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    Response r;
    bool found;
    {
      std::lock_guard<std::mutex> lock(mutex);
      Request rec{req.path, req.target, {}, req.remote_port};
      for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        rec.headers[lower] = value;
      }
      requests.push_back(std::move(rec));
      auto it = FindRoute(req);
      found = it != routes.end();
      if (found) {
        r = it->second;
        ApplyRange(req, r);
        requests.back().body_size = r.body.size();
      }
    }
    if (!found) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    res.status = r.status;
    for (const auto& [name, value] : r.headers) res.set_header(name, value);
    const std::string type = "application/octet-stream";
    switch (r.fault) {
      case Fault::kNone:
        res.set_content(r.body, type);
        break;
      case Fault::kSlow:
        Wait(r.delay);
        res.set_content(r.body, type);
        break;
      case Fault::kStall:
      case Fault::kCutShort: {
        auto body = std::make_shared<std::string>(std::move(r.body));
        const size_t half = body->size() / 2;
        const Fault fault = r.fault;
        const auto delay = r.delay;
        res.set_content_provider(
            body->size(), type,
            [this, body, half, fault, delay](size_t offset, size_t, httplib::DataSink& sink) {
              if (offset < half) return sink.write(body->data() + offset, half - offset);
              if (fault == Fault::kCutShort) return false;  // closes the connection
              if (!Wait(delay)) return false;
              return sink.write(body->data() + offset, body->size() - offset);
            });
        break;
      }
      case Fault::kEndless:
      case Fault::kTrickle: {
        auto body = std::make_shared<std::string>(r.body.empty() ? std::string(1, 'x') : r.body);
        const Fault fault = r.fault;
        const auto delay = r.delay;
        auto at = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(
            type, [this, body, fault, delay, at](size_t, httplib::DataSink& sink) {
              if (fault == Fault::kEndless) {
                for (int i = 0; i < 64; ++i) {
                  if (!sink.write(body->data(), body->size())) return false;
                }
                return !IsReleased();
              }
              if (!Wait(delay)) return false;
              const char c = (*body)[(*at)++ % body->size()];
              return sink.write(&c, 1);
            });
        break;
      }
    }
  }

  bool IsReleased() {
    std::lock_guard<std::mutex> lock(mutex);
    return released;
  }
};

HttpTestServer::HttpTestServer(bool tls) {
  if (tls) {
    auto [server, pem] = MakeTlsServer();
    impl_ = std::make_unique<Impl>(std::move(server));
    impl_->certificate_file = std::move(pem);
  } else {
    impl_ = std::make_unique<Impl>(std::make_unique<httplib::Server>());
  }
  // Replies leave at once: without this, small replies wait for the client's delayed ack.
  impl_->server.set_tcp_nodelay(true);
  // A high request limit and a 30 s idle time keep a client's connection open through a long test,
  // so `remote_port` shows whether it was reused.
  impl_->server.set_keep_alive_max_count(100000);
  impl_->server.set_keep_alive_timeout(30);
  impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->Handle(req, res);
  });
  // Binding happens before the thread starts, so the port is known when the constructor returns.
  // The loop at the end then waits until the server is really accepting.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: no port");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::yield();
}

// Waiters are released first; otherwise the join would last until the longest remaining delay ran
// out. The certificate file goes last, when nothing is being served any more.
HttpTestServer::~HttpTestServer() {
  ReleaseWaiters();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (!impl_->certificate_file.empty()) std::remove(impl_->certificate_file.c_str());
}

const std::string& HttpTestServer::CertificateFile() const { return impl_->certificate_file; }

std::string HttpTestServer::BaseUrl() const {
  // A certificate file exists only for a tls server, so its path also selects the scheme.
  return (impl_->certificate_file.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
         std::to_string(port_) + "/";
}

// May be called while the server runs; requests looked up after this see the new response.
void HttpTestServer::Serve(const std::string& path, Response response) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = std::move(response);
}

void HttpTestServer::Serve(const std::string& path, std::string body, int status) {
  Response r;
  r.body = std::move(body);
  r.status = status;
  Serve(path, std::move(r));
}

// Returns a copy taken under the lock, since workers may append at any time.
std::vector<HttpTestServer::Request> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

size_t HttpTestServer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Compares the path without its query, so "/a?x=1" and "/a?x=2" both count for "/a".
  return static_cast<size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                           [&](const Request& r) { return r.path == path; }));
}

void HttpTestServer::ReleaseWaiters() {
  {
    // Set under the mutex so that a waiter between testing the flag and going to sleep cannot miss
    // the notification.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
}

// ---- RawTcpServer ----

namespace {

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The caller owns the returned socket.
int ListenOnLoopback(int backlog, int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    CloseSocket(fd);
    throw std::runtime_error("bind/listen failed");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

RawTcpServer::RawTcpServer(Mode mode) : mode_(mode) {
  listen_fd_ = ListenOnLoopback(mode == Mode::kBlackhole ? 0 : 16, &port_);
  if (mode == Mode::kBlackhole) {
    // With a backlog of 0 the kernel completes one connection; once that one waits in the queue,
    // further handshakes go unanswered.
    filler_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (::connect(filler_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("blackhole filler connect failed");
    }
    // No thread is started: accepting anything would free the queue slot the filler occupies.
    return;
  }
  thread_ = std::thread([this] { Loop(); });
}

// The thread is joined before the listening socket is closed, because Loop still polls it. Loop
// notices the flag after its current poll or connection.
RawTcpServer::~RawTcpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
  if (filler_fd_ >= 0) CloseSocket(filler_fd_);
  CloseSocket(listen_fd_);
}

std::string RawTcpServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Handles one connection at a time, until `stopping_` is set.
void RawTcpServer::Loop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{};
    p.fd = listen_fd_;
    p.events = POLLIN;
    // The 20 ms limit brings the loop back to the stop flag even when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Read the request head (or whatever comes within a moment), then reset.
    std::string head;
    char buf[4096];
    // Ends at the blank line after the headers, after 500 ms of silence, or when the peer closes.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd c{};
      c.fd = fd;
      c.events = POLLIN;
      if (::poll(&c, 1, 500) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // Linger switched on with a time of 0 makes close send a reset instead of the normal shutdown.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    CloseSocket(fd);
  }
}

std::string ZlibCompress(std::string_view data) {
  // compressBound gives the worst-case size, so the buffer cannot be too small. compress2 then
  // overwrites `size` with the real length, and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

}  // namespace testing_util
