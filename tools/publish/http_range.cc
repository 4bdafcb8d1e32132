/*
 * Turns a Range header into a first byte and a length. ParseRange settles syntax first, falling
 * back to the whole file, and then clips the numbers to the file size; Digits relies on those
 * earlier checks.
 */
#include "http_range.h"

namespace publish {
namespace {

// Up to 18 decimal digits, so no value overflows.
uint64_t Digits(const std::string& text) {
  // Characters are not checked here; the caller has already limited them to digits.
  uint64_t v = 0;
  for (char c : text) v = v * 10 + uint64_t(c - '0');
  return v;
}

}  // namespace

ByteRange ParseRange(const std::string& header, uint64_t size) {
  ByteRange whole;
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return whole;
  const std::string range_text = header.substr(prefix.size());
  const size_t dash = range_text.find('-');
  if (dash == std::string::npos ||
      range_text.find_first_not_of("0123456789-") != std::string::npos ||
      range_text.find('-', dash + 1) != std::string::npos) {
    return whole;
  }
  const std::string a = range_text.substr(0, dash), b = range_text.substr(dash + 1);
  if ((a.empty() && b.empty()) || a.size() > 18 || b.size() > 18) return whole;
  ByteRange r;
  r.kind = ByteRange::Kind::kPart;
  if (a.empty()) {  // the last N bytes
    const uint64_t n = Digits(b);
    if (n == 0 || size == 0) return {ByteRange::Kind::kUnsatisfiable, 0, 0};
    // The last 500 bytes of 1200 start at 700. An N above the size starts at 0.
    r.first = n >= size ? 0 : size - n;
  } else {
    r.first = Digits(a);
    // Also catches an empty file, so size - 1 below cannot wrap.
    if (r.first >= size) return {ByteRange::Kind::kUnsatisfiable, 0, 0};
    uint64_t last = b.empty() ? size - 1 : Digits(b);
    if (last < r.first) return whole;  // not a valid range: ignored
    // For 1000-5000 of 1200 bytes, last becomes 1199 and the length 200.
    if (last >= size) last = size - 1;
    r.length = last - r.first + 1;
    return r;
  }
  r.length = size - r.first;
  return r;
}

}  // namespace publish
