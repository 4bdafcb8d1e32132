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

// A share of the memory that whole-buffer inflation may hold at once, over every thread, so that
// peak memory stays bounded whatever the entries' sizes and however many threads hash at once.
// Taking never waits: an entry that does not fit now is streamed through zlib instead.
class WholeBufferGrant {
 public:
  WholeBufferGrant() = default;
  // Takes `bytes` of the budget when that much is free; held() tells whether it was.
  explicit WholeBufferGrant(uint64_t bytes);
  ~WholeBufferGrant();
  WholeBufferGrant(const WholeBufferGrant&) = delete;
  WholeBufferGrant& operator=(const WholeBufferGrant&) = delete;
  bool held() const { return bytes_ != 0; }

 private:
  uint64_t bytes_ = 0;
};

// The budget shared by every whole-buffer inflation at once (input and output buffers).
inline constexpr uint64_t kWholeBufferBudget = uint64_t{48} << 20;

// Memory for one whole-buffer inflation, not zero-filled. Buffers of up to 4 MiB are kept for
// reuse (at most 8 MiB of them idle): mapping fresh memory for every entry and giving it back
// costs a page fault per page and a flush of every core's address cache, more than inflating a
// small entry.
class WholeBuffer {
 public:
  explicit WholeBuffer(size_t size);
  ~WholeBuffer();
  WholeBuffer(const WholeBuffer&) = delete;
  WholeBuffer& operator=(const WholeBuffer&) = delete;
  uint8_t* data() { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace pck
