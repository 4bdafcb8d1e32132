#pragma once

#include <cstdint>
#include <string>

namespace publish {

// One byte range of a file of `size` bytes, as a request's Range header asks for it.
struct ByteRange {
  enum class Kind { kWhole, kPart, kUnsatisfiable } kind = Kind::kWhole;
  uint64_t first = 0;
  uint64_t length = 0;  // at least 1 for kPart
};

// Reads a Range header (outside input): "bytes=A-B", "bytes=A-" or "bytes=-N" give the part of
// the file they name, clipped to its end, or kUnsatisfiable when it starts past the end (416);
// anything else (several ranges, other units, bad syntax, B before A) is answered with the whole
// file, as a server may.
ByteRange ParseRange(const std::string& header, uint64_t size);

}  // namespace publish
