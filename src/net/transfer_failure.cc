#include "net/transfer_failure.h"

#include <curl/curl.h>

namespace net {

using platform::ErrorCause;

ErrorCause CauseOfCurlCode(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorCause::kCannotResolve;
    case CURLE_COULDNT_CONNECT:
      return ErrorCause::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorCause::kTimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ErrorCause::kConnectionClosed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return ErrorCause::kConnectionReset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return ErrorCause::kTlsFailure;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorCause::kUnsupportedUrl;
    case CURLE_OUT_OF_MEMORY:
      return ErrorCause::kOutOfMemory;
    case CURLE_WRITE_ERROR:
      return ErrorCause::kIo;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorCause::kAborted;
    default:
      return ErrorCause::kTransfer;
  }
}

int StatusOfLine(const std::string& line) {
  const size_t space = line.find(' ');
  if (space == std::string::npos) return 0;
  int code = 0;
  size_t i = space + 1;
  for (int digits = 0; digits < 3; ++digits, ++i) {
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return i == line.size() || line[i] == ' ' ? code : 0;
}

std::string ServerOfUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return url;
  std::string server = url;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      server = std::string(host) + ":" + port;
    }
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return server;
}

}  // namespace net
