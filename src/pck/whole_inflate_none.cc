// Builds without libdeflate: no whole-buffer inflater, every entry is streamed through zlib.
#include "pck/whole_inflate.h"

namespace pck {

bool WholeInflateBuiltIn() { return false; }

bool InflateWhole(const uint8_t*, size_t, uint8_t*, size_t) { return false; }

}  // namespace pck
