/*
 * Converts text to and from a form with two layers of hexadecimal digits. Decoding strips the
 * outer layer with HexToChars and hands the result to HexXorToBytes; encoding builds the layers in
 * the opposite order, so one plain byte becomes four digits. The outer layer rejects bad pairs,
 * while the inner one replaces them.
 */
#include "update/hidden_string.h"

#include "platform/error.h"

namespace update {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the pair at `i`, or -1 when it is not two hexadecimal digits.
int PairValue(std::string_view text, size_t i) {
  int hi = HexDigit(text[i]);
  int lo = HexDigit(text[i + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The unsigned parameter keeps both indexes within 0 to 15: 0x4B gives '4' and then 'B'.
void AppendHex(std::string& out, unsigned char byte) {
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

}  // namespace

std::string HexToChars(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int v = PairValue(text, i);
    if (v < 0) {
      throw platform::Error("'" + std::string(text.substr(i, 2)) +
                            "' is not a valid hexadecimal value");
    }
    out += char(v);
  }
  return out;
}

std::string HexXorToBytes(std::string_view text, std::string_view key) {
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int v = PairValue(text, i);
    if (v < 0) v = 32;
    // `i` counts digits, so i / 2 is the byte's position: with key "ab" the third pair has i = 4
    // and uses key[2 % 2], the 'a'. The empty check also prevents a modulo by zero.
    if (!key.empty()) v = (v & 0xFF) ^ static_cast<unsigned char>(key[(i / 2) % key.size()]);
    out += char(v);
  }
  return out;
}

std::string DecodeHiddenString(std::string_view text) {
  return HexXorToBytes(HexToChars(text), kHiddenStringKey);
}

std::string EncodeHiddenString(std::string_view plain) {
  std::string inner;
  inner.reserve(plain.size() * 2);
  for (size_t i = 0; i < plain.size(); ++i) {
    AppendHex(inner, static_cast<unsigned char>(plain[i]) ^
                         static_cast<unsigned char>(kHiddenStringKey[i % kHiddenStringKey.size()]));
  }
  std::string outer;
  outer.reserve(inner.size() * 2);
  for (char c : inner) AppendHex(outer, static_cast<unsigned char>(c));
  return outer;
}

}  // namespace update
