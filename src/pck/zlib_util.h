#pragma once

// Small owners of zlib streams, shared by the table codec, the entry codec and the writers.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pck {

// An inflate stream (RFC 1950) that is reset and reused between inputs.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void Reset();
  // Feeds input; the caller keeps it alive until it is consumed (avail_in() == 0).
  void SetInput(const uint8_t* data, size_t size);
  size_t avail_in() const { return zs_.avail_in; }
  // Inflates into `out` (up to `size` bytes). Returns the bytes produced; sets *ended when the
  // zlib stream is complete. Raises platform::Error on invalid data.
  size_t Inflate(uint8_t* out, size_t size, bool* ended);

 private:
  z_stream zs_{};
};

// Inflates a whole zlib stream held in memory into `out`, producing at most `max_output` bytes;
// false when the data are invalid, truncated, or longer than `max_output`.
bool InflateAll(std::string_view input, std::string* out, size_t max_output);

// The zlib stream (RFC 1950) of `input` at `level`.
std::string DeflateAll(std::string_view input, int level);

}  // namespace pck
