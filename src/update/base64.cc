/*
 * Converts between bytes and Base64 text by way of an integer that collects the bits. The encoder
 * takes three bytes at a time and pads what is left over; the decoder strips the padding first,
 * then feeds in six bits per character and takes out a byte whenever eight are there. Bad text
 * gives nullopt, with no partial result.
 */
#include "update/base64.h"

#include <cstdint>

namespace update {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is signed.
    // "foo" gives 0x666F6F, which splits into 25, 38, 61 and 47: "Zm9v".
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Padding only at the end, at most two, and only where it completes a quantum.
  size_t end = text.size();
  size_t pads = 0;
  while (end > 0 && text[end - 1] == '=' && pads < 2) {
    --end;
    ++pads;
  }
  // Padded text must have a length divisible by four, so "Zg=" is refused. At most two "=" were
  // stripped above; a third one fails later as a character without a digit value.
  if (pads > 0 && text.size() % 4 != 0) return std::nullopt;
  // A single digit left over carries six bits, too few for a byte.
  if (end % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    int d = DigitValue(text[i]);
    if (d < 0) return std::nullopt;
    // At most 12 bits are still wanted here, six left over and six new, so the mask drops only
    // bits already written out.
    acc = (acc << 6 | uint32_t(d)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char(acc >> bits & 0xFF);
    }
  }
  // Bits left over at the end are dropped whatever their value: "Zh==" gives "f" just as "Zg=="
  // does.
  return out;
}

}  // namespace update
