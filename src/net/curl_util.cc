#include "net/curl_util.h"

#include <curl/curl.h>

#include <mutex>

namespace net {
namespace {

// Longer status lines are cut: they reach the log panel and the retry dialog.
constexpr size_t kMaxStatusLine = 200;

}  // namespace

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string CleanStatusLine(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (out.size() >= kMaxStatusLine) break;
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '\r' || u == '\n') continue;
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return out;
}

}  // namespace net
