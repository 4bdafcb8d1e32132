/*
 * Turns a client path into its server name in one pass: EncodePath cuts off one part at a time,
 * EncodePart encodes it, and an empty part abandons the whole result.
 */
#include "update/encode_path.h"

#include "platform/error.h"
#include "platform/text.h"
#include "update/base64.h"

namespace update {
namespace {

std::string EncodePart(std::string_view part) {
  std::u16string units = platform::Utf8ToUtf16(part);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  std::string encoded = Base64Encode(bytes);
  for (char& c : encoded) {
    if (c == '/') c = '~';
  }
  return encoded;
}

}  // namespace

std::string EncodePath(std::string_view path, char separator) {
  std::string out;
  size_t start = 0;
  for (;;) {
    // After a trailing separator `start` equals path.size(); substr still accepts that and yields
    // an empty part, so the check below rejects the path.
    size_t end = path.find(separator, start);
    std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) {
      throw platform::Error("Cannot encode the path \"" + std::string(path) +
                            "\": it has an empty part");
    }
    if (!out.empty()) out += '\\';
    out += EncodePart(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace update
