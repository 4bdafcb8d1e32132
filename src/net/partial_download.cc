#include "net/partial_download.h"

#include <charconv>

#include "platform/file_ops.h"

namespace net {
namespace {

constexpr std::string_view kRecordKey = "If-Range: ";
// A validator is one header value; anything longer or with control characters is not one.
constexpr size_t kMaxValidator = 512;

bool IsHeaderValue(std::string_view v) {
  if (v.empty() || v.size() > kMaxValidator) return false;
  for (char c : v) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() &&
         (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
    v.remove_suffix(1);
  }
  return v;
}

bool ParseNumber(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string PartialMetaPath(const std::string& body_path) { return body_path + ".meta"; }

std::string ReadPartialValidator(const std::string& body_path) {
  const std::string meta = PartialMetaPath(body_path);
  const int64_t size = platform::FileSize(meta);
  if (size <= 0 || size > static_cast<int64_t>(kMaxValidator + 64)) return {};
  std::string text;
  try {
    text = platform::ReadWholeFile(meta);
  } catch (const std::exception&) {
    return {};
  }
  std::string_view v(text);
  if (!v.starts_with(kRecordKey) || !v.ends_with("\n")) return {};
  v = Trim(v.substr(kRecordKey.size()));
  return IsHeaderValue(v) ? std::string(v) : std::string();
}

void WritePartialValidator(const std::string& body_path, const std::string& validator) {
  platform::WriteFileAtomically(PartialMetaPath(body_path),
                                std::string(kRecordKey) + validator + "\n");
}

void DeletePartial(const std::string& body_path) {
  platform::DeleteFile(PartialMetaPath(body_path));
  platform::DeleteFile(body_path);
}

std::string ResponseValidator(std::string_view etag, std::string_view last_modified) {
  etag = Trim(etag);
  last_modified = Trim(last_modified);
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"' && IsHeaderValue(etag)) {
    return std::string(etag);
  }
  if (IsHeaderValue(last_modified)) return std::string(last_modified);
  return {};
}

bool ParseContentRange(std::string_view value, uint64_t& first, uint64_t& last, int64_t& total) {
  value = Trim(value);
  if (!value.starts_with("bytes ")) return false;
  value.remove_prefix(6);
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return false;
  }
  if (!ParseNumber(value.substr(0, dash), first) ||
      !ParseNumber(value.substr(dash + 1, slash - dash - 1), last) || last < first) {
    return false;
  }
  const std::string_view t = value.substr(slash + 1);
  if (t == "*") {
    total = -1;
    return true;
  }
  uint64_t n = 0;
  if (!ParseNumber(t, n) || n <= last || n > static_cast<uint64_t>(INT64_MAX)) return false;
  total = static_cast<int64_t>(n);
  return true;
}

}  // namespace net
