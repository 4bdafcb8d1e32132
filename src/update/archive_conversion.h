#pragma once

#include <cstdint>
#include <string>

namespace update {

// Re-keys every client archive (the templates' archives under LauncherDir + "element\") to the
// program-wide ProtectRec, reading each with OldProtectRec when ProtectLevel is above 0 and
// without a key record otherwise (from PL 0 an archive that reads only with a record of level 0 is
// re-keyed from that). An archive that cannot be converted is named in red ("Ошибка
// конвертирования архива <name>.pck"); when it still reads as before, the conversion ends there
// and the later archives are left as they are; a damaged one (it reads with no record) is passed
// over. Pck := 1 and PL := ProtectRec's level are recorded only when every archive carries the
// new key, so a conversion that failed is tried again by the next update run (archives already
// converted are recognised and left alone). True when every archive was converted.
bool ConvertArchives(uint32_t old_key1, uint32_t old_key2, uint32_t new_key1, uint32_t new_key2);

// True while a raise of the protection level is not done (PL below ProtectRec's level) and the
// archive at `path` still reads as before it: it waits for its conversion and is not damaged.
bool AwaitsConversion(const std::string& path);

// The highest protection level that the client's archives carry by their trailers (0 when none
// has one): what a launcher.ini without PL stands for.
int ArchivesProtectLevel();

// One archive, with its log line. True when it carries the new key afterwards (or does not exist).
bool ConvertArchive(const std::string& name, uint32_t old_key1, uint32_t old_key2,
                    uint32_t new_key1, uint32_t new_key2);

// Repairs archives left half-written by an interrupted run from their ".fileTable" side files;
// a side file next to a sound archive is deleted silently.
void RestoreArchives();

}  // namespace update
