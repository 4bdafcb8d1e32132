// The whole-buffer inflater of builds that have libdeflate.
#include "pck/whole_inflate.h"

#include <libdeflate.h>

#include "pck/codec_pool.h"

namespace pck {

bool WholeInflateBuiltIn() { return true; }

bool InflateWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  // Decompressors are reused: setting one up per entry would cost more than inflating a small
  // entry. Never freed (reachable from the pool), as few as threads ever inflated at once.
  static auto* pool = new CodecPool<libdeflate_decompressor>(libdeflate_alloc_decompressor);
  CodecPool<libdeflate_decompressor>::Lease decompressor(*pool);
  if (decompressor.get() == nullptr) return false;
  // Without an actual-size result, a stream that expands to fewer bytes fails as well.
  return libdeflate_zlib_decompress(decompressor.get(), in, in_size, out, out_size, nullptr) ==
         LIBDEFLATE_SUCCESS;
}

}  // namespace pck
