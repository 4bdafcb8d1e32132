// Builds without libdeflate: no whole-buffer compressor, callers stream through zlib.
#include "pck/whole_deflate.h"

namespace pck {

bool WholeDeflateBuiltIn() { return false; }

size_t WholeDeflateBound(size_t in_size) { return in_size; }

size_t DeflateWhole(const uint8_t*, size_t, uint8_t*, size_t, DeflateEffort) { return 0; }

}  // namespace pck
