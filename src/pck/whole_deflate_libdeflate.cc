// The whole-buffer compressor of builds that have libdeflate.
#include "pck/whole_deflate.h"

#include <libdeflate.h>

#include "pck/codec_pool.h"

namespace pck {

namespace {

// The lowest level whose output was no larger than zlib's level 9 on every kind of data measured
// (shared libraries: 1% smaller in a ninth of the time; text files: 0.3% smaller in two thirds;
// word text and data that do not compress: 2% smaller in about half). Level 6 is 1% larger on
// text; levels 10 and up cost more than zlib itself. Only on text of a handful of distinct words
// is it larger, by up to 5%.
constexpr int kLevel = 8;
// kQuick: the highest level before the search grows costly (on mixed data and text, 7 takes 1.7
// times its time, 8 3.7 times, for 1 % less).
constexpr int kQuickLevel = 6;

libdeflate_compressor* NewCompressor() { return libdeflate_alloc_compressor(kLevel); }
libdeflate_compressor* NewQuickCompressor() { return libdeflate_alloc_compressor(kQuickLevel); }

}  // namespace

bool WholeDeflateBuiltIn() { return true; }

size_t WholeDeflateBound(size_t in_size) {
  return libdeflate_zlib_compress_bound(nullptr, in_size);
}

size_t DeflateWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_capacity,
                    DeflateEffort effort) {
  // Compressors are reused: setting one up costs more than compressing a small file. Never freed
  // (reachable from the pool), as few as threads ever compressed at once.
  static auto* pool = new CodecPool<libdeflate_compressor>(NewCompressor);
  static auto* quick_pool = new CodecPool<libdeflate_compressor>(NewQuickCompressor);
  CodecPool<libdeflate_compressor>::Lease compressor(effort == DeflateEffort::kQuick ? *quick_pool
                                                                                     : *pool);
  if (compressor.get() == nullptr) return 0;
  return libdeflate_zlib_compress(compressor.get(), in, in_size, out, out_capacity);
}

}  // namespace pck
