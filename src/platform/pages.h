#pragma once

// Large buffers taken straight from the system and given back to it when freed. A general
// allocator may keep freed memory for later (and may serve later large requests from it), so a
// process that goes through many large buffers grows well past what it holds at any one time.

#include <cstddef>

namespace platform {

// `size` bytes (not zero-filled by contract), or raises Error when the system has none.
void* AllocatePages(size_t size);
// Gives back what AllocatePages returned for `size`.
void FreePages(void* pages, size_t size);

}  // namespace platform
