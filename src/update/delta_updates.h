#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/transfer_pool.h"
#include "update/patch_index.h"

namespace update {

// The patches an update run may use instead of whole copies, from the patch indexes of the
// releases it installs. Program-wide, touched on the main thread and the check engine's, one run
// at a time.

// Fetches the indexes of releases `first` to `last` (those the server has) from the selected
// server, without retries: a server without patches answers 404 and is no error. An index that
// does not parse, or that the signed documents in use do not bind, is not used; each such problem
// is one launcher.log line. Forgets what an earlier run loaded.
void LoadRunPatches(int first, int last);

// Forgets the loaded patches and the bytes saved.
void ResetRunPatches();

// How many patches are loaded.
size_t RunPatchCount();

// The patch from the content with MD5 `from` to the one with MD5 `to`, or nullptr.
const PatchEntry* FindRunPatch(std::string_view from, std::string_view to);
// Whether some patch gives the content with MD5 `to`.
bool RunPatchesTo(std::string_view to);

// The transfer of `patch` as the request of key `line`, its body kept in `body_file` when large
// (and resumed from there), the patch's stated size its bound.
net::FetchRequest PatchRequest(uint32_t line, const PatchEntry& patch,
                               const std::string& body_file);

// Counts what `patch`, once its result is stored, saved: its copy size less its size.
void CountPatchSaving(const PatchEntry& patch);

// Bytes of whole copies not fetched because patches stood in for them, less the patches' bytes.
uint64_t RunPatchSavings();

}  // namespace update
