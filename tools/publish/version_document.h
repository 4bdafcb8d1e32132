#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace publish {

// The launcher refuses a version document of this many characters or more.
inline constexpr size_t kVersionDocumentLimit = 400;

// Raises platform::Error when `text` would be refused for its length.
void CheckVersionDocumentLength(std::string_view text);

struct ServerEntry {
  std::string url;   // base URL, ending in "/"
  std::string name;  // display name
};

// What version.ini says, as the publisher writes and reads it back.
struct VersionDocument {
  int version = 0;
  int launcher_ver = 0;
  std::string protect_key;
  std::string old_protect_key;  // empty: not written
  std::vector<ServerEntry> servers;
};

// Reads a version document the way the launcher does: name=value lines, names without regard to
// case, the first line with a name counts. Raises platform::Error when Version, LauncherVer or
// UpdateServersCount is present but not a whole number, or the count is out of range.
VersionDocument ParseVersionDocument(std::string_view text);

// The document's text with CR LF line ends.
std::string FormatVersionDocument(const VersionDocument& doc);

// A --server argument: URL[=NAME]. The URL must be http:// or https:// and gets a final "/" when
// it lacks one; the name defaults to the URL. Raises platform::Error on a bad value.
ServerEntry ParseServerArgument(std::string_view text);

}  // namespace publish
