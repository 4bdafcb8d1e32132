#pragma once

// Compressing a whole buffer held in memory into one zlib stream in one call (libdeflate, when the
// build has it): at a level that gives output no larger than zlib's level 9 on typical data, in a
// fraction of its time. Without it callers stream through zlib.

#include <cstddef>
#include <cstdint>

namespace pck {

// True when the build has a whole-buffer compressor; without one DeflateWhole always fails.
bool WholeDeflateBuiltIn();

// The room DeflateWhole needs for `in_size` bytes whatever they hold.
size_t WholeDeflateBound(size_t in_size);

// How hard DeflateWhole works: kSmallest as above (what is published); kQuick for what a launcher
// compresses for its own archives while the player waits, about 1 % larger in a quarter of the
// time (libdeflate's level 6: 0.37 s against 1.38 s for 32 MiB of mixed data and text).
enum class DeflateEffort { kSmallest, kQuick };

// Compresses `in` into one zlib stream (RFC 1950: header, deflate data, Adler-32 trailer) at
// `out`, which holds `out_capacity` bytes (WholeDeflateBound(in_size) always suffice). The
// stream's length, or 0 when it does not fit or no compressor is built in.
size_t DeflateWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_capacity,
                    DeflateEffort effort = DeflateEffort::kSmallest);

}  // namespace pck
