// The whole-buffer compressor of builds that have libdeflate.
#include <libdeflate.h>

#include <memory>

#include "pck/whole_deflate.h"

namespace pck {

namespace {

// The level whose output is no larger than zlib's level 9 on the text and binaries of a client
// (measured: text of a 4096-word vocabulary and data that do not compress), at a fraction of its
// processor time.
constexpr int kLevel = 8;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

bool WholeDeflateBuiltIn() { return true; }

size_t WholeDeflateBound(size_t in_size) {
  return libdeflate_zlib_compress_bound(nullptr, in_size);
}

size_t DeflateWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_capacity) {
  // One compressor per thread: setting one up costs more than compressing a small file.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kLevel));
  if (!compressor) return 0;
  return libdeflate_zlib_compress(compressor.get(), in, in_size, out, out_capacity);
}

}  // namespace pck
