#pragma once

// The status line while the check opens an archive.

#include <string>

namespace verify {

// "Чтение архива NAME.pck...".
inline std::string ArchiveReadingText(const std::string& pckname) {
  return "Чтение архива " + pckname + ".pck...";
}

}  // namespace verify
