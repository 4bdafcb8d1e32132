// The static server's reading of a request's Range header: whatever it is sent, a part it
// answers lies inside the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t file_size = 0;
  for (int i = 0; i < 8; ++i) file_size = file_size << 8 | data[i];
  file_size >>= 16;  // up to 256 TiB
  const std::string header(reinterpret_cast<const char*>(data + 8), size - 8);
  const publish::ByteRange r = publish::ParseRange(header, file_size);
  if (r.kind == publish::ByteRange::Kind::kPart &&
      (r.length == 0 || r.first >= file_size || r.length > file_size - r.first)) {
    std::abort();
  }
  return 0;
}
