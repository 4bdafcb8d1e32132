#pragma once

// The protection key the launcher put in force last, kept in launcher.ini (Options/ProtectKey) as
// the version document published it (the enciphered value), so that work without the update
// server (a manual install from a folder) reads and writes the archives with the right record.

#include <string>

namespace update {

// Keeps `value` (a ProtectKey value whose record is now in force) unless it is kept already. A
// settings file that cannot be written loses only the memory: said in the trace log.
void RememberProtectKey(const std::string& value);

// Without a version document: puts the remembered record in force (ProtectRec). True when there
// is nothing to put (protection off), or when the remembered value decodes with the protection
// password and carries the level the archives carry (PL); otherwise the reason is shown in red in
// the log and the result is false.
bool UseRememberedProtectKey();

}  // namespace update
