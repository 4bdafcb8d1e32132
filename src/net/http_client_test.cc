#include "net/http_client.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "net/http_client_test_helper.h"
#include "net/transfer_limits_test_helper.h"
#include "net/transport_state.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"

namespace net {
namespace {

using testing_util::HttpTestServer;
using testing_util::RawTcpServer;

HttpErrorKind KindOf(HttpClient& client, const std::string& url, std::string* message = nullptr) {
  std::string body;
  try {
    client.Get(url, body);
  } catch (const HttpError& e) {
    if (message) *message = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no error for " << url;
  return HttpErrorKind::kOther;
}

TEST(HttpClientTest, SendsBrowserHeadersKeepsCookiesAndConnection) {
  HttpTestServer server;
  HttpTestServer::Response login;
  login.body = "ok";
  login.headers = {{"Set-Cookie", "session=abc; Path=/"}};
  server.Serve("/login", login);
  server.Serve("/a", "first");
  HttpClient client;
  std::string body;
  client.Get(server.BaseUrl() + "login", body);
  client.Get(server.BaseUrl() + "a", body);
  EXPECT_EQ(body, "first");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers["accept"], kAcceptHeader);
  EXPECT_EQ(requests[1].headers["user-agent"], kUserAgent);
  EXPECT_EQ(requests[1].headers["cookie"], "session=abc");
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);  // one kept-alive connection

  // A closed connection is opened afresh; the cookies survive it.
  client.Disconnect();
  client.Get(server.BaseUrl() + "a", body);
  requests = server.Requests();
  EXPECT_NE(requests[2].remote_port, requests[1].remote_port);
  EXPECT_EQ(requests[2].headers["cookie"], "session=abc");
}

TEST(HttpClientTest, FailuresAreClassified) {
  HttpTestServer server;
  server.Serve("/missing", "the error page", 404);
  server.Serve("/broken", "oops", 500);
  server.Serve("/moved", HttpTestServer::Response{301, "", {}, {}, {{"Location", "/a"}}});
  server.Serve("/short",
               HttpTestServer::Response{200, "0123456789", HttpTestServer::Fault::kCutShort});
  server.Serve("/stall", HttpTestServer::Response{200, "0123456789", HttpTestServer::Fault::kStall,
                                                  std::chrono::minutes(5)});
  RawTcpServer reset(RawTcpServer::Mode::kReset);
  RawTcpServer blackhole(RawTcpServer::Mode::kBlackhole);
  HttpClient client;
  client.SetConnectTimeout(200);
  client.SetReadTimeout(300);

  struct Case {
    std::string url;
    HttpErrorKind kind;
    std::string message_part;
  };
  const Case cases[] = {
      {server.BaseUrl() + "missing", HttpErrorKind::kStatus, "HTTP/1.1 404 Not Found"},
      {server.BaseUrl() + "broken", HttpErrorKind::kStatus, "HTTP/1.1 500 Internal Server Error"},
      {server.BaseUrl() + "moved", HttpErrorKind::kStatus, "HTTP/1.1 301"},  // not followed
      {server.BaseUrl() + "short", HttpErrorKind::kConnectionClosed, "bytes remaining"},
      {blackhole.BaseUrl() + "x", HttpErrorKind::kConnectTimeout, "imeout"},
#ifndef _WIN32  // under Wine the server's reset reaches the client as an orderly close
      {reset.BaseUrl() + "x", HttpErrorKind::kOther, ""},
#endif
      {server.BaseUrl() + "stall", HttpErrorKind::kOther, "Read timed out."},
      {"file:///etc/passwd", HttpErrorKind::kOther, "http:// или https://"},
      {"ftp://127.0.0.1/", HttpErrorKind::kOther, "http:// или https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string message;
    EXPECT_EQ(KindOf(client, c.url, &message), c.kind);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    EXPECT_FALSE(message.empty());
  }
  // The status's own page is not kept; the cut body's first half is.
  std::string body = "stale";
  EXPECT_THROW(client.Get(server.BaseUrl() + "missing", body), HttpError);
  EXPECT_EQ(body, "");
  EXPECT_THROW(client.Get(server.BaseUrl() + "short", body), HttpError);
  EXPECT_EQ(body, "01234");
  EXPECT_EQ(server.RequestCount("/moved"), 1u);
  EXPECT_EQ(server.RequestCount("/a"), 0u);
}

TEST(HttpClientTest, AbortAndSizeLimit) {
  HttpTestServer server;
  server.Serve("/big", std::string(5000, 'x'));
  server.Serve("/stall", HttpTestServer::Response{200, "0123456789", HttpTestServer::Fault::kStall,
                                                  std::chrono::minutes(5)});
  HttpClient client;
  std::string message;
  client.SetMaxBodySize(4999);
  EXPECT_EQ(KindOf(client, server.BaseUrl() + "big", &message), HttpErrorKind::kOther);
  EXPECT_EQ(message, "Response larger than 4999 bytes");
  client.SetMaxBodySize(5000);
  std::string body;
  client.Get(server.BaseUrl() + "big", body);
  EXPECT_EQ(body.size(), 5000u);

  // The work event aborts as soon as the first half has arrived.
  client.SetWorkEvents({nullptr, [&](int64_t count) {
                          if (count > 0) client.Abort();
                        }});
  EXPECT_EQ(KindOf(client, server.BaseUrl() + "stall", &message), HttpErrorKind::kOther);
  EXPECT_EQ(message, "Disconnected.");
}

TEST(HttpClientTest, WorkEventsReportTheBody) {
  HttpTestServer server;
  server.Serve("/f", std::string(100'000, 'y'));
  HttpClient client;
  int64_t expected = -1, last = -1;
  client.SetWorkEvents({[&](int64_t e) { expected = e; }, [&](int64_t c) { last = c; }});
  std::string body;
  client.Get(server.BaseUrl() + "f", body);
  EXPECT_EQ(expected, 100'000);
  EXPECT_EQ(last, 100'000);
}

TEST(IdHttpTest, ProgressIsScaledAndStopDisconnects) {
  testing_util::RecordingUi ui;
  IdHTTPWorkBegin(int64_t{6} << 30);  // 6 GiB
  IdHTTPWork(int64_t{3} << 30);
  platform::PumpMainThread();  // progress reaches the bar through the main thread
  EXPECT_GT(ui.progress_maximum, 0);
  EXPECT_LE(ui.progress_maximum, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ui.progress_position * int64_t{2}, int64_t{ui.progress_maximum});

  HttpTestServer server;
  server.Serve("/stall", HttpTestServer::Response{200, "0123456789", HttpTestServer::Fault::kStall,
                                                  std::chrono::minutes(5)});
  shell::App().StopRequested = true;
  std::string message;
  EXPECT_EQ(KindOf(IdHTTP(), server.BaseUrl() + "stall", &message), HttpErrorKind::kOther);
  EXPECT_EQ(message, "Disconnected.");
  shell::App().StopRequested = false;
  IdHTTP().Disconnect();
  ResetTransportState();  // the progress it showed
}

TEST(HttpsTest, CertificatesAreChecked) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's TLS layer does not check the server's certificate chain";
#else
  HttpTestServer server(/*tls=*/true);
  server.Serve("/v.ini", "Version=3");
  ASSERT_TRUE(server.BaseUrl().starts_with("https://"));
  HttpClient client;
  std::string body, message;

  // Not signed by an authority the system knows: refused, by both clients.
  EXPECT_EQ(KindOf(client, server.BaseUrl() + "v.ini", &message), HttpErrorKind::kOther);
  EXPECT_NE(message.find("certificate"), std::string::npos) << message;
  EXPECT_THROW(PlatformHttpGet(server.BaseUrl() + "v.ini", body), HttpError);
  EXPECT_EQ(server.RequestCount("/v.ini"), 0u);

  SetCaFileForTesting(server.CertificateFile());
  client.Disconnect();
  client.Get(server.BaseUrl() + "v.ini", body);
  EXPECT_EQ(body, "Version=3");
  PlatformHttpGet(server.BaseUrl() + "v.ini", body);
  EXPECT_EQ(body, "Version=3");
  SetCaFileForTesting("");
#endif
}

TEST(PlatformHttpGetTest, AnyStatusIsTheResultAndRedirectsAreFollowed) {
  HttpTestServer server;
  server.Serve("/missing", "the error page", 404);
  server.Serve("/moved", HttpTestServer::Response{302, "", {}, {}, {{"Location", "/target"}}});
  server.Serve("/target", "arrived");
  server.Serve("/loop", HttpTestServer::Response{302, "", {}, {}, {{"Location", "/loop"}}});
  std::string body;
  PlatformHttpGet(server.BaseUrl() + "missing", body);
  EXPECT_EQ(body, "the error page");
  PlatformHttpGet(server.BaseUrl() + "moved", body);
  EXPECT_EQ(body, "arrived");
  EXPECT_THROW(PlatformHttpGet(server.BaseUrl() + "loop", body), HttpError);
  auto requests = server.Requests();
  EXPECT_EQ(requests[0].headers.count("user-agent"), 0u);

  // A redirect to another scheme is not followed.
  server.Serve("/tofile",
               HttpTestServer::Response{302, "", {}, {}, {{"Location", "file:///etc/passwd"}}});
  EXPECT_THROW(PlatformHttpGet(server.BaseUrl() + "tofile", body), HttpError);
  EXPECT_THROW(PlatformHttpGet(server.BaseUrl() + "missing", body, {}, 5), HttpError);
}

// Small limits for one test; the defaults again at its end.
struct LimitsForTest {
  explicit LimitsForTest(const TransferLimits& limits) { SetTransferLimitsForTesting(limits); }
  ~LimitsForTest() { SetTransferLimitsForTesting(TransferLimits()); }
};

TransferLimits SmallLimits() {
  TransferLimits l;
  l.refused_body = 4096;
  l.rate_floor = 1000;
  return l;
}

// What a server that never ends a body, or trickles it, gets from each client: every transfer
// ends soon, with the failure of its kind. (A guard ends a transfer that would run on after 10 s:
// it then fails as "Disconnected.".)
TEST(HostileBodyTest, EndlessAndTricklingBodiesEnd) {
  LimitsForTest limits(SmallLimits());
  HttpTestServer server;
  using Fault = HttpTestServer::Fault;
  const std::string chunk(8192, 'x');
  server.Serve("/endless", HttpTestServer::Response{200, chunk, Fault::kEndless});
  server.Serve("/endless404", HttpTestServer::Response{404, chunk, Fault::kEndless});
  server.Serve("/endless500", HttpTestServer::Response{500, chunk, Fault::kEndless});
  server.Serve("/trickle",
               HttpTestServer::Response{200, "abc", Fault::kTrickle, std::chrono::milliseconds(5)});
  struct Case {
    std::string path;
    uint64_t max_body;
    HttpErrorKind shared_kind;  // through the shared client
    std::string message_part;
  };
  const Case cases[] = {
      {"endless", 1 << 20, HttpErrorKind::kOther, "Response larger than 1048576 bytes"},
      {"endless404", 1 << 20, HttpErrorKind::kStatus, "404"},
      {"endless500", 1 << 20, HttpErrorKind::kStatus, "500"},
      {"trickle", 1 << 20, HttpErrorKind::kOther, "Read timed out."},
  };
  HttpClient client;
  client.SetReadTimeout(300);
  const uint64_t guard_ms = 10000;
  uint64_t started = 0;
  client.SetWorkEvents({nullptr, [&](int64_t) {
                          if (platform::TickCount() - started > guard_ms) client.Abort();
                        }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    started = platform::TickCount();
    std::string body, message;
    HttpErrorKind kind = HttpErrorKind::kOther;
    try {
      client.Get(server.BaseUrl() + c.path, body, c.max_body);
      ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
      kind = e.kind();
      message = e.what();
    }
    EXPECT_EQ(kind, c.shared_kind);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    EXPECT_LE(body.size(), c.max_body);
  }
  // The platform client keeps the page of any status, so an endless one ends at its bound.
  for (const Case& c : cases) {
    SCOPED_TRACE("platform " + c.path);
    started = platform::TickCount();
    auto abort = [&] { return platform::TickCount() - started > guard_ms; };
    std::string body, message;
    try {
      PlatformHttpGet(server.BaseUrl() + c.path, body, abort, c.max_body, {0, 300});
      ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
      message = e.what();
    }
    const bool trickle = c.path == "trickle";
    EXPECT_EQ(message, trickle ? "Read timed out." : "Response larger than 1048576 bytes");
  }
}

}  // namespace
}  // namespace net
