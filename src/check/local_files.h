#pragma once

#include <string>
#include <vector>

namespace verify {

// Folder of the launcher (beside element\) where a loose file is brought in until it is known
// to be right. Lists name files inside element\ only, so no listed file can share a name with
// one being brought in.
inline constexpr const char* kIncomingFolder = "launcher-incoming";

// The incoming folder's files are those of the client folder `client_dir` (ending in a backslash).

// Where `target` is brought in: a name in the incoming folder derived from the target's path.
std::string IncomingPathFor(const std::string& client_dir, const std::string& target);

// Where the compressed copy of the listed file `s1` (lower case) with the listed MD5 `expected`
// is fetched when it is large, and kept when its transfer is cut, to be resumed.
std::string IncomingBodyFor(const std::string& client_dir, const std::string& s1,
                            const std::string& expected);

// Bodies kept for resuming across runs, at most (the newest).
inline constexpr size_t kKeptBodies = 8;

// Deletes what an interrupted run left in the incoming folder, except the bodies kept for
// resuming files that `list` (name=MD5 lines; may be null) still names.
void ClearIncomingFolder(const std::string& client_dir,
                         const std::vector<std::string>* list = nullptr);

// If the file exists and is read-only, makes it writable (its other attributes become normal).
void ClearReadOnly(const std::string& path);

// Copies `source` to `target`, creating the target's folders; raises platform::Error.
void CopyLocalFile(const std::string& source, const std::string& target);

// The same through a file in the incoming folder that replaces it only when its MD5 is `expected`;
// raises platform::Error otherwise (the target is then unchanged).
void CopyLocalFileChecked(const std::string& client_dir, const std::string& source,
                          const std::string& target, const std::string& expected);

}  // namespace verify
