#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/transfer_pool.h"
#include "pck/format.h"
#include "update/patch_index.h"

namespace verify {

// Where the prepare step of a patch reads the patch's base: a loose file, or an archive entry
// through a read-only handle of its own on the archive, as the hash-ahead workers read entries
// beside the engine.
struct PatchBase {
  bool loose = true;
  std::string path;           // the loose file, or the archive (.pck)
  pck::fileTableEntry entry;  // archive entries: the entry where the engine found it
  bool operator==(const PatchBase& other) const {
    return loose == other.loose && path == other.path &&
           (loose || (entry.fileDataOffset == other.entry.fileDataOffset &&
                      entry.fileDataCompressedSize == other.entry.fileDataCompressedSize &&
                      entry.fileDataDecompressedSize == other.entry.fileDataDecompressedSize));
  }
};

// What the prepare step of a patch made of it, for the engine at the line's turn. Written by the
// step alone, and read only once the pool has handed the request's result over.
struct PreparedPatch {
  // The listed file is in the step's `out`: a loose file's copy, on the disk (to take the
  // target's name), or an entry's bytes to store, packed (a zlib stream) unless `raw`.
  bool done = false;
  std::string error;  // why the patch gives no file (for launcher.log); empty when it gave up
  bool raw = false;
  uint32_t size = 0;  // entries: the expanded size
};

// The prepare step of a fetched patch (`r`, of `patch`, its body in `body_file` when it is in its
// file): reads the base, applies the patch with update::ApplyPatch's caps, and keeps the result
// only when its MD5 is `expected`, in `out` (see PreparedPatch). Patches of large files take their
// turns so that their bases and targets stay within kPreparedPatchMemory. The patch's body file
// goes once it is read. Gives up when `stopping` turns true, leaving no `out` behind. Never
// raises; anything that keeps the patch from giving the file is `prepared.error`.
void PreparePatch(net::FetchResult& r, const update::PatchEntry& patch,
                  const std::string& body_file, const PatchBase& base, const std::string& out,
                  const std::string& expected, PreparedPatch& prepared,
                  const std::function<bool()>& stopping);

// Bases and targets of the patches prepared at once, at most (one patch alone may take more).
inline constexpr uint64_t kPreparedPatchMemory = uint64_t{288} << 20;

// The transfer of `patch` for line `line`, prepared as above into `prepared` on the transfer
// pool's prepare workers.
net::FetchRequest PreparedPatchRequest(uint32_t line, const update::PatchEntry& patch,
                                       const std::string& body_file, PatchBase base,
                                       std::string out, std::string expected,
                                       std::shared_ptr<PreparedPatch> prepared);

}  // namespace verify
