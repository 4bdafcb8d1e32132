/*
 * Maps private anonymous memory for each buffer and unmaps it on release, so FreePages needs the
 * same size that was allocated.
 */
#include "platform/pages.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/error.h"

namespace platform {

void* AllocatePages(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) ThrowSystemError("Cannot allocate memory", errno);
  return p;
}

void FreePages(void* pages, size_t size) {
  if (pages != nullptr) munmap(pages, size);
}

}  // namespace platform
