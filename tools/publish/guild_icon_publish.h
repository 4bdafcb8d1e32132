#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace publish {

struct IconRelease {
  int version = 0;
  int previous = -1;  // -1: none published
  uint64_t picture_bytes = 0;
  uint64_t index_bytes = 0;
};

// Publishes the guild icon picture (PNG) and index (text) into the tree's klan/ folder as
// `version` (default: one above the published one, or 1), in the form the icon endpoint serves:
// klan/f1 the picture, klan/f2 the index, klan/f3 the version, written in that order. Refuses
// (platform::Error, nothing written) files the launcher would refuse and the version already
// published.
IconRelease PublishGuildIcons(const std::string& server_dir, const std::string& picture_file,
                              const std::string& index_file, std::optional<int> version);

}  // namespace publish
