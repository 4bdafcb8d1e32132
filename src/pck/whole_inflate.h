#pragma once

// Inflating a whole entry held in memory in one call (libdeflate, when the build has it), which is
// about 2.5 times as fast as zlib's streaming inflate. Only for entries whose stored and expanded
// sizes are known; anything it cannot do exactly is left to the zlib path.

#include <cstddef>
#include <cstdint>

namespace pck {

// True when the build has a whole-buffer inflater; without one InflateWhole always fails.
bool WholeInflateBuiltIn();

// Inflates the zlib stream (RFC 1950) at the start of `in` into exactly `out_size` bytes at `out`.
// False when the data are damaged, expand to fewer or more bytes, or no inflater is built in; the
// contents of `out` are then undefined. Bytes after the end of the stream are ignored.
bool InflateWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);

// The memory whole-buffer inflation may hold, in use and kept for reuse, over every thread: peak
// memory stays bounded whatever the entries' sizes and however many threads inflate at once.
inline constexpr uint64_t kWholeBufferBudget = uint64_t{64} << 20;

// A buffer for one whole-buffer inflation (not zero-filled), within that budget. Taking one never
// waits: when the budget cannot hold it now, held() is false and the caller streams the entry
// through zlib instead. Buffers given back are kept and handed out again: fresh memory for every
// entry costs a page fault per page and, when given back, a flush of every core's address cache,
// which is more than inflating a small entry.
class WholeBuffer {
 public:
  explicit WholeBuffer(size_t size);
  ~WholeBuffer();
  WholeBuffer(const WholeBuffer&) = delete;
  WholeBuffer& operator=(const WholeBuffer&) = delete;
  bool held() const { return data_ != nullptr; }
  uint8_t* data() { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// Gives the kept buffers back to the system, so that what one run (or test) left kept does not
// decide what the next may take. Buffers in use stay counted until they come back.
void ReleaseKeptWholeBuffers();

}  // namespace pck
