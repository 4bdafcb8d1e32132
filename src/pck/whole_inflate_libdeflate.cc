// The whole-buffer inflater of builds that have libdeflate.
#include "pck/whole_inflate.h"

#include <libdeflate.h>

#include <memory>

namespace pck {

namespace {
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
}  // namespace

bool WholeInflateBuiltIn() { return true; }

bool InflateWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  // One decompressor per thread: it is small, and setting one up per entry would cost more than
  // inflating a small entry.
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  // Without an actual-size result, a stream that expands to fewer bytes fails as well.
  return libdeflate_zlib_decompress(decompressor.get(), in, in_size, out, out_size, nullptr) ==
         LIBDEFLATE_SUCCESS;
}

}  // namespace pck
