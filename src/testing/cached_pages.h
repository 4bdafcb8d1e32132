#pragma once

// How much of a file the system holds in its cache: for tests of code that lets go of pages.

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>
#endif

namespace testing_util {

// The bytes of [offset, offset + length) of `path` (whole pages) that are in the cache, or -1
// where the system does not tell. `offset` is a multiple of the page size.
inline int64_t CachedBytes(const std::string& path, int64_t offset, int64_t length) {
#ifndef _WIN32
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || length <= 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  void* map = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, offset);
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  std::vector<unsigned char> resident(static_cast<size_t>((length + page - 1) / page));
  const bool ok = mincore(map, static_cast<size_t>(length), resident.data()) == 0;
  munmap(map, static_cast<size_t>(length));
  if (!ok) return -1;
  int64_t cached = 0;
  for (unsigned char r : resident) cached += (r & 1) ? page : 0;
  return cached;
#else
  (void)path;
  (void)offset;
  (void)length;
  return -1;
#endif
}

}  // namespace testing_util
