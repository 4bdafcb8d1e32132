#pragma once

#include <string>

namespace verify {

// Suffix of a loose file being brought in, beside its target until it is known to be right.
inline constexpr const char* kPartSuffix = ".part";

// If the file exists and is read-only, makes it writable (its other attributes become normal).
void ClearReadOnly(const std::string& path);

// Copies `source` to `target`, creating the target's folders; raises platform::Error.
void CopyLocalFile(const std::string& source, const std::string& target);

// The same through a file beside the target that replaces it only when its MD5 is `expected`;
// raises platform::Error otherwise (the target is then unchanged).
void CopyLocalFileChecked(const std::string& source, const std::string& target,
                          const std::string& expected);

}  // namespace verify
