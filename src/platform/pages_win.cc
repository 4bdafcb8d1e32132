/*
 * Reserves and commits a region per buffer; FreePages ignores the size because MEM_RELEASE demands
 * zero and frees the whole region.
 */
#include "platform/pages.h"

#include "platform/error.h"
#include "platform/win32.h"

namespace platform {

void* AllocatePages(size_t size) {
  void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) ThrowSystemError("Cannot allocate memory", static_cast<int>(GetLastError()));
  return p;
}

void FreePages(void* pages, size_t) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace platform
