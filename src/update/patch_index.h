#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace update {

// The patches of one release, "update" + N + ".patches" beside its list: text lines, each ending
// in CR LF,
//   <path>=<from-MD5>,<to-MD5>,<size>,<copy size>
// path: where the patch lies, relative to the server's base URL (letters, digits, "-", "_", ".",
// "/" between parts; no empty, "." or ".." part); from-MD5, to-MD5: the content it applies to and
// the one it gives (32 upper-case hexadecimal digits, as in the lists); size: the patch's bytes;
// copy size: the bytes of the whole compressed copy it stands for (what a player saves is the
// difference).
inline constexpr const char* kPatchIndexSuffix = ".patches";
// The launcher reads no larger index.
inline constexpr size_t kMaxPatchIndexSize = size_t{16} << 20;

// Name of the patch index of release `number`.
std::string PatchIndexName(int number);

struct PatchEntry {
  std::string path;
  uint64_t size = 0;
  uint64_t copy_size = 0;
};

// (from-MD5, to-MD5) -> where the patch lies.
using PatchIndex = std::map<std::pair<std::string, std::string>, PatchEntry>;

// Reads an index; nullopt with `error` set (line and reason) for any malformed line, a pair named
// twice, a size of 0 or above the patch cap, a copy size above 2^53, or a text above
// kMaxPatchIndexSize. Empty lines are skipped.
std::optional<PatchIndex> ParsePatchIndex(std::string_view text, std::string& error);

// The text of `index`, in the order of its pairs.
std::string FormatPatchIndex(const PatchIndex& index);

// True when `path` may name a patch (the path rule above).
bool IsPatchPath(std::string_view path);

}  // namespace update
