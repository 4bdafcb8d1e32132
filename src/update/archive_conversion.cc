#include "update/archive_conversion.h"

#include <algorithm>

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/table_reader.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/ui_calls.h"
#include "update/archive_templates.h"
#include "update/engine_options.h"
#include "update/update_state.h"
#include "update/update_texts.h"

namespace update {
namespace {

using shell::App;

std::string ElementPath(const std::string& name, const char* ext) {
  return App().LauncherDir + "element\\" + name + ext;
}

using shell::Log;

// True when the archive's table reads with `key`.
bool ReadsWith(const std::string& path, const std::optional<pck::ProtectKeyRec>& key) {
  // A table that raises an error counts the same as one the key does not fit, so callers can try
  // one record after another.
  try {
    pck::atableentry t;
    return pck::ReadFileTable(path, t, key);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<pck::ProtectKeyRec> OldRecord() {
  return App().ProtectLevel > 0 ? pck::Engine().OldProtectRec : std::nullopt;
}

// True when the archive reads as it was before the raise: with the previous record, or, from PL
// 0, also with a record of level 0 (which reads an archive of level 1 whose trailer did not say
// so, as well as an unprotected one).
bool ReadsAsBefore(const std::string& path) {
  return ReadsWith(path, OldRecord()) ||
         (App().ProtectLevel == 0 && ReadsWith(path, pck::ProtectKeyRec{}));
}

// Re-keys one archive. RekeyArchive guards the rewrite with the side file itself, under the
// archive's lock: a crash while its table is rewritten leaves the old table to be put back.
bool RekeyGuarded(const std::string& name, uint32_t old_key1, uint32_t old_key2, uint32_t new_key1,
                  uint32_t new_key2) {
  try {
    return pck::RekeyArchive(ElementPath(name, ".pck"), old_key1, old_key2, new_key1, new_key2);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ConvertArchive(const std::string& name, uint32_t old_key1, uint32_t old_key2,
                    uint32_t new_key1, uint32_t new_key2) {
  const std::string path = ElementPath(name, ".pck");
  const std::string side = ElementPath(name, ".fileTable");
  if (!platform::FileExists(path)) return true;
  Log(ConvertingArchiveText(name), shell::kWhite, true);
  platform::PumpMainThread();
  bool ok = false;
  try {
    // An interrupted earlier operation left the archive's old table beside it: put it back.
    if (platform::FileExists(side) && !ReadsAsBefore(path) &&
        !ReadsWith(path, pck::Engine().ProtectRec)) {
      pck::RestoreFileTable(path, side);
    }
    if (platform::FileExists(side) &&
        (ReadsAsBefore(path) || ReadsWith(path, pck::Engine().ProtectRec))) {
      platform::DeleteFile(side);
    }
    // Converted by an earlier run that did not finish the others.
    ok = ReadsWith(path, pck::Engine().ProtectRec) && !ReadsWith(path, OldRecord());
    if (!ok) ok = RekeyGuarded(name, old_key1, old_key2, new_key1, new_key2);
    // From PL 0, an archive of level 1 whose trailer did not tell (another writer's trailer)
    // reads only with a record: it is re-keyed from one of level 0, its trailer kept.
    if (!ok && App().ProtectLevel == 0 && ReadsWith(path, pck::ProtectKeyRec{})) {
      ok = pck::RekeyArchiveWith(path, pck::ProtectKeyRec{}, pck::Engine().ProtectRec,
                                 pck::Engine().ProtectPassword);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  Log(ok ? shell::kStepDone : shell::kStepFailed, ok ? shell::kGreen : shell::kRed, false);
  platform::PumpMainThread();
  return ok;
}

bool ConvertArchives(uint32_t old_key1, uint32_t old_key2, uint32_t new_key1, uint32_t new_key2) {
  bool all = true;
  for (const PckTemplate& tmpl : Updater().ArchiveTemplates) {
    pck::Engine().LastPckError.clear();
    if (ConvertArchive(tmpl.pckname, old_key1, old_key2, new_key1, new_key2)) continue;
    all = false;
    const std::string why = pck::Engine().LastPckError;
    Log(ConversionFailedText(tmpl.pckname, why), shell::kRed, true);
    // An archive that reads with no record at all is damaged: there is nothing to convert, and
    // the check offers to recreate it, so the others go on. One that reads but could not be
    // rewritten ends the conversion: nothing further is touched.
    const std::string path = ElementPath(tmpl.pckname, ".pck");
    if (ReadsAsBefore(path) || ReadsWith(path, pck::Engine().ProtectRec)) break;
  }
  Log("", shell::kGreen, true);
  if (!all) return false;
  shell::WriteSetting(shell::setting::kPck, 1);
  App().ProtectLevel = pck::Engine().ProtectRec ? pck::Engine().ProtectRec->Level : 0;
  shell::WriteSetting(shell::setting::kProtectLevel, App().ProtectLevel);
  return true;
}

bool AwaitsConversion(const std::string& path) {
  const auto& record = pck::Engine().ProtectRec;
  if (!record || App().ProtectLevel >= record->Level) return false;
  return ReadsAsBefore(path);
}

int ArchivesProtectLevel() {
  int level = 0;
  for (const PckTemplate& tmpl : Updater().ArchiveTemplates) {
    level = std::max(level, pck::ArchiveProtectLevel(ElementPath(tmpl.pckname, ".pck")));
  }
  return level;
}

void RestoreArchives() {
  for (const PckTemplate& tmpl : Updater().ArchiveTemplates) {
    const std::string side = ElementPath(tmpl.pckname, ".fileTable");
    const std::string path = ElementPath(tmpl.pckname, ".pck");
    if (!platform::FileExists(side)) continue;
    if (ReadsWith(path, pck::Engine().ProtectRec)) {
      platform::DeleteFile(side);
      continue;
    }
    Log(kRestoringArchiveText, shell::kWhite, true);
    Log(tmpl.pckname + ".pck...", shell::kGreen, false);
    bool ok = false;
    try {
      ok = pck::RestoreFileTable(path, side);
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok) {
      platform::DeleteFile(side);
      Log(shell::kStepDone, shell::kGreen, false);
    } else {
      Log(shell::kStepFailed, shell::kRed, false);
    }
  }
}

}  // namespace update
