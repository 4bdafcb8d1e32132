#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pck/format.h"

namespace publish {

// One file of the client as the launcher lists it.
struct ClientItem {
  std::string name;  // path relative to element\, backslashes, letter case as found (UTF-8)
  std::string key;   // `name` lower-cased: what the launcher compares and the server is named by
  int archive = -1;  // index into ClientScan::archives, or -1 for a loose file
  pck::fileTableEntry entry;  // the archive entry (archive >= 0)
  std::string source;         // program path of the loose file (archive < 0)
  uint64_t size = 0;          // the file's size
};

struct ClientArchive {
  std::string pckname;
  std::string path;  // program path of the .pck file
};

struct ClientScan {
  std::vector<ClientItem> items;  // loose files by name, then each archive's entries in table order
  std::vector<ClientArchive> archives;
  std::vector<std::string> warnings;  // files left out, and why
};

// Walks `client_dir`\element: every loose file, and every entry of every archive template's
// archive that exists (read with `key`, or without a record when that fails). Files the launcher
// could not address (names that are not UTF-8, hold "*", "?" or control characters, a loose file
// inside an archive's prefix, an entry outside its archive's prefix, a second spelling of a name
// already listed) are left out with a warning. Raises platform::Error when element is missing or
// an archive cannot be read; when `previous_key` (the previous release's) still reads it, the
// message gives the pcktool rekey command that converts it.
ClientScan ScanClient(std::string_view client_dir, const std::optional<pck::ProtectKeyRec>& key,
                      const std::optional<pck::ProtectKeyRec>& previous_key = std::nullopt);

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view s);

// Why `name` (a listed path) cannot be published, or empty when it can.
std::string UnpublishableReason(std::string_view name);

}  // namespace publish
