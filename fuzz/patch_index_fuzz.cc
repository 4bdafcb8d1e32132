// Fuzzes the patch index reader: any text is read or refused with a reason, never crashes, and an
// index read back from its own text is the same index.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/patch_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<update::PatchIndex> index = update::ParsePatchIndex(text, error);
  if (!index) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& [pair, entry] : *index) {
    if (!update::IsPatchPath(entry.path) || entry.size == 0) std::abort();
  }
  std::string again_error;
  const std::optional<update::PatchIndex> again =
      update::ParsePatchIndex(update::FormatPatchIndex(*index), again_error);
  if (!again || again->size() != index->size()) std::abort();
  for (const auto& [pair, entry] : *index) {
    const auto it = again->find(pair);
    if (it == again->end() || it->second.path != entry.path || it->second.size != entry.size ||
        it->second.copy_size != entry.copy_size)
      std::abort();
  }
  return 0;
}
