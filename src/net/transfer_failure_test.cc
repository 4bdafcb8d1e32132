/*
 * Pins down how a failed transfer is described: the cause chosen for a libcurl result, the server
 * named from a URL and the number read from a status line. The tests call these functions directly
 * and share no state, so they need no network.
 */
#include "net/transfer_failure.h"

#include <curl/curl.h>

#include <vector>

#include <gtest/gtest.h>

namespace net {
namespace {

using platform::ErrorCause;

// Each kind of transfer failure libcurl reports has the cause its text is chosen by.
TEST(TransferFailureTest, CurlResultsHaveTheirCauses) {
  struct Case {
    CURLcode code;
    ErrorCause cause;
  };
  // Several codes may share one cause; the last row checks the fallback for a code without a cause
  // of its own.
  const std::vector<Case> cases = {
      {CURLE_COULDNT_RESOLVE_HOST, ErrorCause::kCannotResolve},
      {CURLE_COULDNT_RESOLVE_PROXY, ErrorCause::kCannotResolve},
      {CURLE_COULDNT_CONNECT, ErrorCause::kCannotConnect},
      {CURLE_OPERATION_TIMEDOUT, ErrorCause::kTimedOut},
      {CURLE_GOT_NOTHING, ErrorCause::kConnectionClosed},
      {CURLE_PARTIAL_FILE, ErrorCause::kConnectionClosed},
      {CURLE_RECV_ERROR, ErrorCause::kConnectionReset},
      {CURLE_SEND_ERROR, ErrorCause::kConnectionReset},
      {CURLE_SSL_CONNECT_ERROR, ErrorCause::kTlsFailure},
      {CURLE_PEER_FAILED_VERIFICATION, ErrorCause::kTlsFailure},
      {CURLE_SSL_CACERT_BADFILE, ErrorCause::kTlsFailure},
      {CURLE_UNSUPPORTED_PROTOCOL, ErrorCause::kUnsupportedUrl},
      {CURLE_OUT_OF_MEMORY, ErrorCause::kOutOfMemory},
      {CURLE_ABORTED_BY_CALLBACK, ErrorCause::kAborted},
      {CURLE_WRITE_ERROR, ErrorCause::kIo},
      {CURLE_TOO_MANY_REDIRECTS, ErrorCause::kTransfer},
  };
  for (const Case& c : cases) {
    // The loop goes on after a mismatch, so the libcurl text tells which row failed.
    EXPECT_EQ(CauseOfCurlCode(c.code), c.cause) << curl_easy_strerror(c.code);
  }
}

TEST(TransferFailureTest, TheServerOfAUrl) {
  // An explicit port is kept, while path and query are dropped.
  EXPECT_EQ(ServerOfUrl("http://127.0.0.1:23481/version.ini?rand=5"), "127.0.0.1:23481");
  EXPECT_EQ(ServerOfUrl("http://updates.example/x/"), "updates.example:80");
  EXPECT_EQ(ServerOfUrl("https://updates.example/x/"), "updates.example:443");
  EXPECT_EQ(ServerOfUrl("not a url"), "not a url");
}

TEST(TransferFailureTest, TheCodeOfAStatusLine) {
  EXPECT_EQ(StatusOfLine("HTTP/1.1 404 Not Found"), 404);
  EXPECT_EQ(StatusOfLine("HTTP/2 503"), 503);
  // Four digits must not be cut to 404, nor two accepted as a code.
  EXPECT_EQ(StatusOfLine("HTTP/1.1 4041 Odd"), 0);
  EXPECT_EQ(StatusOfLine("HTTP/1.1 40"), 0);
  EXPECT_EQ(StatusOfLine(""), 0);
}

}  // namespace
}  // namespace net
