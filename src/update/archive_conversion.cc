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
#include "shell/ui_calls.h"
#include "update/archive_templates.h"
#include "update/engine_options.h"
#include "update/update_state.h"

namespace update {
namespace {

using shell::App;

std::string ElementPath(const std::string& name, const char* ext) {
  return App().LauncherDir + "element\\" + name + ext;
}

using shell::Log;

// True when the archive's table reads with `key`.
bool ReadsWith(const std::string& path, const std::optional<pck::ProtectKeyRec>& key) {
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
  Log("Конвертирование " + name + ".pck...", shell::kWhite, true);
  platform::PumpMainThread();
  bool ok = false;
  try {
    // An interrupted earlier operation left the archive's old table beside it: put it back.
    if (platform::FileExists(side) && !ReadsWith(path, OldRecord()) &&
        !ReadsWith(path, pck::Engine().ProtectRec)) {
      pck::RestoreFileTable(path, side);
    }
    if (platform::FileExists(side) &&
        (ReadsWith(path, OldRecord()) || ReadsWith(path, pck::Engine().ProtectRec))) {
      platform::DeleteFile(side);
    }
    // Converted by an earlier run that did not finish the others.
    ok = ReadsWith(path, pck::Engine().ProtectRec) && !ReadsWith(path, OldRecord());
    if (!ok) ok = RekeyGuarded(name, old_key1, old_key2, new_key1, new_key2);
  } catch (const std::exception&) {
    ok = false;
  }
  Log(ok ? "готово" : "ошибка", ok ? shell::kGreen : shell::kRed, false);
  platform::PumpMainThread();
  return ok;
}

bool ConvertArchives(uint32_t old_key1, uint32_t old_key2, uint32_t new_key1, uint32_t new_key2) {
  for (const PckTemplate& tmpl : Updater().ArchiveTemplates) {
    pck::Engine().LastPckError.clear();
    if (!ConvertArchive(tmpl.pckname, old_key1, old_key2, new_key1, new_key2)) {
      // Nothing further is touched: an archive that the run then read with the new key would
      // look damaged.
      const std::string why = pck::Engine().LastPckError;
      Log("Ошибка конвертирования архива " + tmpl.pckname + ".pck" +
              (why.empty() ? "" : ": " + why),
          shell::kRed, true);
      Log("", shell::kGreen, true);
      return false;
    }
  }
  Log("", shell::kGreen, true);
  shell::WriteIniInteger(shell::kOptions, "Pck", 1);
  App().ProtectLevel = pck::Engine().ProtectRec ? pck::Engine().ProtectRec->Level : 0;
  shell::WriteIniInteger(shell::kOptions, "PL", App().ProtectLevel);
  return true;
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
    Log("Восстановление архива ", shell::kWhite, true);
    Log(tmpl.pckname + ".pck...", shell::kGreen, false);
    bool ok = false;
    try {
      ok = pck::RestoreFileTable(path, side);
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok) {
      platform::DeleteFile(side);
      Log("готово", shell::kGreen, false);
    } else {
      Log("ошибка", shell::kRed, false);
    }
  }
}

}  // namespace update
