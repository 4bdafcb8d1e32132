#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace publish {

// The files the guild icon endpoint serves, under the tree's klan/ folder: f1 the picture (PNG),
// f2 its index (text), f3 the version (a number).
inline constexpr const char* kIconFolder = "klan";
inline constexpr const char* kIconPictureFile = "f1";
inline constexpr const char* kIconIndexFile = "f2";
inline constexpr const char* kIconVersionFile = "f3";

// The highest version the launcher reads (it takes five digits at most).
inline constexpr int kMaxIconVersion = 99999;

// Why the launcher would refuse the picture, the index or the version text, read with its own
// readers and bounds; empty when it takes them.
std::vector<std::string> IconProblems(std::string_view picture, std::string_view index,
                                      std::string_view version);

// The version the text gives (blanks around it ignored), or -1 when the launcher would not take it.
int IconVersion(std::string_view version);

}  // namespace publish
