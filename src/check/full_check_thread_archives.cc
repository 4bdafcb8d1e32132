// Opening, validating, closing and finishing the client's archives during a check run.
#include <optional>

#include "check/archive_reading_text.h"
#include "check/full_check_thread.h"
#include "check/run_texts.h"
#include "pck/archive_ops.h"
#include "pck/archive_replace.h"
#include "pck/engine_state.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"
#include "shell/ui_calls.h"
#include "update/archive_conversion.h"
#include "update/archive_templates.h"
#include "update/engine_options.h"
#include "update/engine_reporter.h"
#include "update/update_state.h"
#include "update/update_texts.h"

namespace verify {
namespace {

using shell::App;

std::string ElementDir() { return App().LauncherDir + "element\\"; }
std::string PckPath(const std::string& name) { return ElementDir() + name + ".pck"; }
std::string PkxPath(const std::string& name) { return ElementDir() + name + ".pkx"; }
std::string SidePath(const std::string& name) { return ElementDir() + name + ".fileTable"; }

using shell::Log;

// True when the archive's table reads with the record in force.
bool ArchiveReads(const std::string& pck_path) {
  try {
    pck::atableentry t;
    return pck::ReadFileTable(pck_path, t, pck::Engine().ProtectRec);
  } catch (const std::exception&) {
    return false;
  }
}

// An archive that does not read beside its side file is one whose table write failed or was cut
// off (in this process too, by the update run before a check): its old table is put back, as at
// start-up, before the archive is taken for damaged. The side file stays: the read that follows
// replaces it when the archive reads, and keeps it as the way back when it does not.
void RestoreFromSideFile(const std::string& name) {
  Log(update::kRestoringArchiveText, shell::kWhite, true);
  Log(name + ".pck...", shell::kGreen, false);
  bool ok = false;
  platform::RunOnMainThread([&] {
    try {
      ok = pck::RestoreFileTable(PckPath(name), SidePath(name));
    } catch (const std::exception&) {
      ok = false;
    }
  });
  Log(ok ? shell::kStepDone : shell::kStepFailed, ok ? shell::kGreen : shell::kRed, false);
}

}  // namespace

bool TFullCheckThread::CreateArchive(int i) {
  auto& tmpl = update::Updater().ArchiveTemplates[static_cast<size_t>(i)];
  msg = update::CreatingArchiveText(tmpl.pckname);
  ShowMsg();
  try {
    bool ok = false;
    platform::RunOnMainThread([&] { ok = pck::CreateEmptyPck(tmpl.pckname); });
    if (ok) {
      AppendDone();
      return true;
    }
  } catch (const std::exception&) {
    tmpl.f.reset();
  }
  AppendFailure();
  return false;
}

bool TFullCheckThread::InitFile(int i) {
  auto& tmpl = update::Updater().ArchiveTemplates[static_cast<size_t>(i)];
  const std::string pck_path = PckPath(tmpl.pckname);
  const std::string pkx_path = PkxPath(tmpl.pckname);
  Trace(ArchiveInitTrace(tmpl.pckname));
  // Reading a large table and saving its side file takes a while: the status line says what.
  ShowFetchStatus(ArchiveReadingText(tmpl.pckname));
  tmpl.t.clear();

  if (!platform::FileExists(pck_path) && !CreateArchive(i)) return false;

  for (const std::string& p : {pck_path, pkx_path}) {
    try {
      if (platform::FileExists(p)) platform::ClearReadOnly(p);
    } catch (const std::exception&) {
    }
  }

  // A compaction cut off half-way is finished first; one that cannot be finished is a write
  // error, not a damaged archive.
  try {
    pck::FinishArchiveReplace(pck_path);
  } catch (const std::exception& e) {
    const std::string text = ArchiveFinishFailedText(tmpl.pckname, "");
    try {
      shell::WriteLogFile(text + e.what());
    } catch (const std::exception&) {
    }
    Log(text + shell::ErrorText(e), shell::kRed, true);
    return false;
  }

  // (An archive waiting for its conversion reads, only not with the new key: it is left alone.)
  if (platform::FileExists(SidePath(tmpl.pckname)) && !ArchiveReads(pck_path) &&
      !update::AwaitsConversion(pck_path)) {
    RestoreFromSideFile(tmpl.pckname);
  }

  bool read_ok = false;
  try {
    tmpl.d.clear();
    tmpl.pck_tail.clear();
    read_ok = pck::ReadFileTable(pck_path, tmpl.t, tmpl.d, tmpl.Cur_KEY_1, tmpl.Cur_KEY_2,
                                 tmpl.pck_tail, pck::Engine().ProtectRec);
  } catch (const std::exception&) {
    read_ok = false;
  }
  // Only a table that does not read makes the archive damaged; a side file that cannot be
  // written is a write error and leaves the archive as it is.
  if (read_ok && !SaveSideFile(i)) return false;

  if (!read_ok && update::AwaitsConversion(pck_path)) {
    Log(NotRekeyedText(tmpl.pckname), shell::kRed, true);
    return false;
  }
  if (!read_ok) {
    const std::string question = DamagedArchiveQuestion(tmpl.pckname);
    if (!shell::Confirm(question, shell::ConfirmButtons::kYesNo)) return false;
    if (!platform::DeleteFile(pck_path)) {
      msg.clear();
      ShowMsg();
      const std::string text = DeleteFailedText(tmpl.pckname);
      try {
        shell::WriteLogFile(text);
      } catch (const std::exception&) {
      }
      msg = text;
      AppendError();
      msg = kDeleteByHandText;
      ShowMsg();
      return false;
    }
    platform::DeleteFile(pkx_path);
    Log(kDeletedDamagedText, shell::kWhite, true);
    Log(tmpl.pckname + ".pck", shell::kRed, false);
    if (!CreateArchive(i)) return false;
    // The new archive is empty; read it like any other so the run knows its table.
    tmpl.t.clear();
    tmpl.d.clear();
    tmpl.pck_tail.clear();
    try {
      if (!pck::ReadFileTable(pck_path, tmpl.t, tmpl.d, tmpl.Cur_KEY_1, tmpl.Cur_KEY_2,
                              tmpl.pck_tail, pck::Engine().ProtectRec)) {
        Log(kArchiveInitFailedText, shell::kWhite, true);
        Log(tmpl.pckname + ".pck", shell::kGreen, false);
        return false;
      }
      if (!SaveSideFile(i)) return false;
    } catch (const std::exception&) {
      Log(kArchiveInitFailedText, shell::kWhite, true);
      Log(tmpl.pckname + ".pck", shell::kGreen, false);
      return false;
    }
  }

  if (pck::Engine().DuplicateCount > 0) {
    Log(kRemovedLabel, shell::kWhite, true);
    Log(std::to_string(pck::Engine().DuplicateCount), shell::kAmber, false);
    Log(kDuplicatesFromLabel, shell::kWhite, false);
    Log(tmpl.pckname + ".pck", shell::kGreen, false);
  }

  const uint64_t table_offset = pck::Engine().LastTableOffset;
  try {
    for (const std::string& p : {pck_path, pkx_path}) {
      try {
        if (platform::FileExists(p)) platform::SetNormalAttributes(p);
      } catch (const std::exception&) {
      }
    }
    tmpl.f = std::make_unique<pck::TPckStream>(pck_path, platform::OpenMode::kReadWriteExclusive);
    // Held now: what killed operations left beside it can go (a compaction copy only when the
    // archive's own table read; beside an archive recreated empty it may be the only good copy).
    pck::ClearLeftovers(pck_path, read_ok);
    tmpl.f->SetFileTableOffset(static_cast<int64_t>(table_offset));
    tmpl.initialized = true;
    return true;
  } catch (const std::exception&) {
    Log(kArchiveInitFailedText, shell::kWhite, true);
    Log(tmpl.pckname + ".pck", shell::kGreen, false);
    tmpl.f.reset();
    return false;
  }
}

bool TFullCheckThread::SaveSideFile(int i) {
  const auto& tmpl = update::Updater().ArchiveTemplates[static_cast<size_t>(i)];
  std::string reason;
  try {
    if (pck::SaveFileTable(SidePath(tmpl.pckname), PckPath(tmpl.pckname),
                           pck::Engine().HeaderArchiveSize, pck::Engine().LastTableOffset)) {
      return true;
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  const std::string text = SideFileWriteFailedText(tmpl.pckname, reason);
  try {
    shell::WriteLogFile(text);
  } catch (const std::exception&) {
  }
  Log(text, shell::kRed, true);
  return false;
}

void TFullCheckThread::CloseFile(int i) {
  auto& tmpl = update::Updater().ArchiveTemplates[static_cast<size_t>(i)];
  if (!tmpl.f) {
    tmpl.t.clear();
    return;
  }
  if (tmpl.f->Changed()) {
    bool ok = false;
    std::string reason;
    platform::RunOnMainThread([&] {
      try {
        tmpl.f->Seek(tmpl.f->FileTableOffset());
        uint64_t fto = static_cast<uint64_t>(tmpl.f->FileTableOffset());
        ok = pck::WriteFileTable(*tmpl.f, tmpl.t, fto, tmpl.Cur_KEY_1, tmpl.Cur_KEY_2,
                                 pck::Engine().ProtectRec, tmpl.pck_tail);
        if (ok) tmpl.f->Flush();
      } catch (const std::exception& e) {
        ok = false;
        reason = e.what();
      }
    });
    if (!ok) {
      // The side file is the archive's only way back; it stays for the next start's repair. The
      // entries stored in this run are not in the archive until then: the run is not complete.
      outcome->Fail(RunOutcome::What::kTable, tmpl.pckname, reason);
      Log(TableWriteFailedText(tmpl.pckname), shell::kRed, true);
    }
  }
  tmpl.t.clear();
  tmpl.d.clear();
  tmpl.f.reset();
}

void TFullCheckThread::CloseArchives() {
  for (size_t i = 0; i < update::Updater().ArchiveTemplates.size(); ++i) {
    if (update::Updater().ArchiveTemplates[i].initialized) CloseFile(static_cast<int>(i));
  }
}

void TFullCheckThread::DoneFiles(bool stopped) {
  progr_value = 0;
  shell::SetStatusVisible(true);
  try {
    for (size_t i = 0; i < update::Updater().ArchiveTemplates.size(); ++i)
      DoneFile(static_cast<int>(i), stopped);
  } catch (const std::exception& e) {
    Log(shell::LoggedErrorText(e), shell::kRed, true);
  }
}

void TFullCheckThread::DoneFile(int i, bool stopped) {
  const auto& tmpl = update::Updater().ArchiveTemplates[static_cast<size_t>(i)];
  const std::string name = tmpl.pckname;
  const std::string pck_path = PckPath(name);
  if (!platform::FileExists(pck_path)) return;
  // A table that was not written keeps its side file for the repair.
  if (outcome->FailedFor(RunOutcome::What::kTable, name)) return;

  std::optional<bool> reads;  // known once the table has been read here
  if (!stopped) {
    pck::atableentry table;
    bool read_ok = false;
    pck::Engine().WastedBytes = 0;
    try {
      read_ok = pck::ReadFileTable(pck_path, table, pck::Engine().ProtectRec);
    } catch (const std::exception&) {
      read_ok = false;
    }
    reads = read_ok;
    if (!read_ok) {
      pck::Engine().WastedBytes = 0;
      Log(kArchiveReadFailedText, shell::kWhite, true);
      Log(name + ".pck", shell::kGreen, false);
    }
    const uint64_t wasted = pck::Engine().WastedBytes;
    if (read_ok && wasted >= COMPACT_THRESHOLD) {
      Trace(CompactingTrace(name));
      msg = CompactingText(name);
      ShowMsg();
      try {
        const int64_t before = pck::GetPckSize(pck_path);
        if (pck::DefragPCK(pck_path, pck::Engine().ProtectRec, update::LauncherReporter())) {
          const int64_t after = pck::GetPckSize(pck_path);
          platform::RunOnMainThread([&] {
            Log(shell::kStepDone, shell::kGreen, false);
            Log(kSizeLabel, shell::kWhite, true);
            Log(kSizeBeforeLabel, shell::kLightOrange, false);
            Log(SizeText(std::to_string(before), 2), shell::kRed, false);
            Log(kSizeCleanedLabel, shell::kLightOrange, false);
            Log(SizeText(std::to_string(wasted), 2), shell::kAmber, false);
            Log(" = ", shell::kLightOrange, false);
            Log(SizeText(std::to_string(after), 2), shell::kGreen, false);
          });
        } else {
          AppendFailure();
        }
      } catch (const std::exception&) {
        AppendFailure();
      }
      shell::SetStatusText("");
    }
  }
  // A side file beside an archive that does not read is its only way back: it stays.
  const std::string side = SidePath(name);
  if (platform::FileExists(side) && (reads ? *reads : ArchiveReads(pck_path))) {
    platform::DeleteFile(side);
  }
  Trace(FinalizingTrace(name));
}

}  // namespace verify
