#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Patches turn one content of a client file (the base) into the next (the target): a zstd frame
// compressed with the base as its prefix, on the uncompressed bytes. Their memory is bounded by
// the window and the cap: applying one holds the base, the target and the patch, nothing more.

// Window of every patch: matches reach at most this far back (256 MiB), the decoder refuses more.
inline constexpr int kPatchWindowLog = 28;
// Neither base nor target may be larger; such files are fetched whole.
inline constexpr uint64_t kMaxPatchContent = uint64_t{144} << 20;
// zstd level of the publisher's patches (with long-distance matching).
inline constexpr int kPatchLevel = 3;

// The patch from `base` to `target`; nullopt when either is above the cap.
std::optional<std::string> MakePatch(std::string_view base, std::string_view target,
                                     int level = kPatchLevel);

struct PatchResult {
  std::optional<std::string> content;  // the target, its MD5 checked
  std::string error;                   // why not, for launcher.log
};

// Applies `patch` to `base`. The result is given only when it has the MD5 `target_md5` (32
// upper-case hexadecimal digits); a damaged or foreign patch, a frame that would exceed the cap or
// the window, and a failed allocation give the reason instead. Never raises.
PatchResult ApplyPatch(std::string_view base, std::string_view patch, std::string_view target_md5);

// The target size `patch` states, when it is a frame whose stated size is within the cap (what
// applying it will allocate for the target); nullopt otherwise.
std::optional<uint64_t> PatchTargetSize(std::string_view patch);

// Makes a patch from `base` to `target` with `make` and applies it once: the patch is given only
// when it restores a content with `target_md5`, so no patch that fails its players is published.
using PatchMaker =
    std::function<std::optional<std::string>(std::string_view base, std::string_view target)>;
std::optional<std::string> MakeCheckedPatch(std::string_view base, std::string_view target,
                                            std::string_view target_md5, const PatchMaker& make);

}  // namespace update
