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
#include "update/archive_conversion.h"
#include "update/archive_templates.h"
#include "update/engine_options.h"
#include "update/engine_reporter.h"
#include "update/update_texts.h"

namespace verify {
namespace {

// The files of archive `name` in the client folder `dir`.
std::string ElementPath(const std::string& dir, const std::string& name, const char* ending) {
  return dir + "element\\" + name + ending;
}

// True when the archive's table reads with `key`.
bool ArchiveReads(const std::string& pck_path, const std::optional<pck::ProtectKeyRec>& key) {
  try {
    pck::atableentry t;
    return pck::ReadFileTable(pck_path, t, key);
  } catch (const std::exception&) {
    return false;
  }
}

// An archive that does not read beside its side file is one whose table write failed or was cut
// off (in this process too, by the update run before a check): its old table is put back, as at
// start-up, before the archive is taken for damaged. The side file stays: the read that follows
// replaces it when the archive reads, and keeps it as the way back when it does not.
void RestoreFromSideFile(CheckReporter& reporter, const std::string& pck_path,
                         const std::string& side_path, const std::string& name) {
  reporter.Log(update::kRestoringArchiveText, shell::kWhite, true);
  reporter.Log(name + ".pck...", shell::kGreen, false);
  bool ok = false;
  platform::RunOnMainThread([&] {
    try {
      ok = pck::RestoreFileTable(pck_path, side_path);
    } catch (const std::exception&) {
      ok = false;
    }
  });
  reporter.Log(ok ? shell::kStepDone : shell::kStepFailed, ok ? shell::kGreen : shell::kRed, false);
}

}  // namespace

std::string TFullCheckThread::PckPath(const std::string& name) const {
  return ElementPath(config_.client_dir, name, ".pck");
}
std::string TFullCheckThread::PkxPath(const std::string& name) const {
  return ElementPath(config_.client_dir, name, ".pkx");
}
std::string TFullCheckThread::SidePath(const std::string& name) const {
  return ElementPath(config_.client_dir, name, ".fileTable");
}

bool TFullCheckThread::CreateArchive(int i) {
  const update::PckTemplate& tmpl = Template(i);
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
    Archive(i).stream.reset();
  }
  AppendFailure();
  return false;
}

bool TFullCheckThread::InitFile(int i) {
  const update::PckTemplate& tmpl = Template(i);
  OpenArchive& archive = Archive(i);
  const std::string pck_path = PckPath(tmpl.pckname);
  const std::string pkx_path = PkxPath(tmpl.pckname);
  Trace(ArchiveInitTrace(tmpl.pckname));
  // Reading a large table and saving its side file takes a while: the status line says what.
  ShowFetchStatus(ArchiveReadingText(tmpl.pckname));
  archive.table.clear();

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
    reporter_.Log(text + shell::ErrorText(e), shell::kRed, true);
    return false;
  }

  // (An archive waiting for its conversion reads, only not with the new key: it is left alone.)
  if (platform::FileExists(SidePath(tmpl.pckname)) && !ArchiveReads(pck_path, config_.protect) &&
      !update::AwaitsConversion(pck_path)) {
    RestoreFromSideFile(reporter_, pck_path, SidePath(tmpl.pckname), tmpl.pckname);
  }

  bool read_ok = false;
  try {
    archive.names.clear();
    archive.trailer.clear();
    read_ok = pck::ReadFileTable(pck_path, archive.table, archive.names, archive.key1, archive.key2,
                                 archive.trailer, config_.protect);
  } catch (const std::exception&) {
    read_ok = false;
  }
  // Only a table that does not read makes the archive damaged; a side file that cannot be
  // written is a write error and leaves the archive as it is.
  if (read_ok && !SaveSideFile(i)) return false;

  if (!read_ok && update::AwaitsConversion(pck_path)) {
    reporter_.Log(NotRekeyedText(tmpl.pckname), shell::kRed, true);
    return false;
  }
  if (!read_ok) {
    const std::string question = DamagedArchiveQuestion(tmpl.pckname);
    if (!reporter_.Ask(question)) return false;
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
    reporter_.Log(kDeletedDamagedText, shell::kWhite, true);
    reporter_.Log(tmpl.pckname + ".pck", shell::kRed, false);
    if (!CreateArchive(i)) return false;
    // The new archive is empty; read it like any other so the run knows its table.
    archive.table.clear();
    archive.names.clear();
    archive.trailer.clear();
    try {
      if (!pck::ReadFileTable(pck_path, archive.table, archive.names, archive.key1, archive.key2,
                              archive.trailer, config_.protect)) {
        reporter_.Log(kArchiveInitFailedText, shell::kWhite, true);
        reporter_.Log(tmpl.pckname + ".pck", shell::kGreen, false);
        return false;
      }
      if (!SaveSideFile(i)) return false;
    } catch (const std::exception&) {
      reporter_.Log(kArchiveInitFailedText, shell::kWhite, true);
      reporter_.Log(tmpl.pckname + ".pck", shell::kGreen, false);
      return false;
    }
  }

  if (pck::Engine().DuplicateCount > 0) {
    reporter_.Log(kRemovedLabel, shell::kWhite, true);
    reporter_.Log(std::to_string(pck::Engine().DuplicateCount), shell::kAmber, false);
    reporter_.Log(kDuplicatesFromLabel, shell::kWhite, false);
    reporter_.Log(tmpl.pckname + ".pck", shell::kGreen, false);
  }

  const uint64_t table_offset = pck::Engine().LastTableOffset;
  try {
    for (const std::string& p : {pck_path, pkx_path}) {
      try {
        if (platform::FileExists(p)) platform::SetNormalAttributes(p);
      } catch (const std::exception&) {
      }
    }
    archive.stream =
        std::make_unique<pck::TPckStream>(pck_path, platform::OpenMode::kReadWriteExclusive);
    // Held now: what killed operations left beside it can go (a compaction copy only when the
    // archive's own table read; beside an archive recreated empty it may be the only good copy).
    pck::ClearLeftovers(pck_path, read_ok);
    archive.stream->SetFileTableOffset(static_cast<int64_t>(table_offset));
    archive.wasted = pck::Engine().WastedBytes;
    archive.opened = true;
    return true;
  } catch (const std::exception&) {
    reporter_.Log(kArchiveInitFailedText, shell::kWhite, true);
    reporter_.Log(tmpl.pckname + ".pck", shell::kGreen, false);
    archive.stream.reset();
    return false;
  }
}

bool TFullCheckThread::SaveSideFile(int i) {
  const update::PckTemplate& tmpl = Template(i);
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
  reporter_.Log(text, shell::kRed, true);
  return false;
}

void TFullCheckThread::CloseFile(int i) {
  const update::PckTemplate& tmpl = Template(i);
  OpenArchive& archive = Archive(i);
  if (!archive.stream) {
    archive.table.clear();
    return;
  }
  pck::TPckStream& f = *archive.stream;
  archive.closed_unchanged = !f.Changed();
  if (f.Changed()) {
    bool ok = false;
    std::string reason;
    platform::RunOnMainThread([&] {
      try {
        f.Seek(f.FileTableOffset());
        uint64_t fto = static_cast<uint64_t>(f.FileTableOffset());
        ok = pck::WriteFileTable(f, archive.table, fto, archive.key1, archive.key2, config_.protect,
                                 archive.trailer);
        if (ok) f.Flush();
      } catch (const std::exception& e) {
        ok = false;
        reason = e.what();
      }
    });
    if (!ok) {
      // The side file is the archive's only way back; it stays for the next start's repair. The
      // entries stored in this run are not in the archive until then: the run is not complete.
      outcome->Fail(RunOutcome::What::kTable, tmpl.pckname, reason);
      reporter_.Log(TableWriteFailedText(tmpl.pckname), shell::kRed, true);
    }
  }
  archive.table.clear();
  archive.names.clear();
  archive.stream.reset();
}

void TFullCheckThread::CloseArchives() {
  for (size_t i = 0; i < archives_.size(); ++i) {
    if (archives_[i].opened) CloseFile(static_cast<int>(i));
  }
}

void TFullCheckThread::DoneFiles(bool stopped) {
  progr_value = 0;
  reporter_.StatusVisible(true);
  try {
    for (size_t i = 0; i < config_.archives->size(); ++i) DoneFile(static_cast<int>(i), stopped);
  } catch (const std::exception& e) {
    reporter_.Log(shell::LoggedErrorText(e), shell::kRed, true);
  }
}

void TFullCheckThread::DoneFile(int i, bool stopped) {
  const std::string name = Template(i).pckname;
  const std::string pck_path = PckPath(name);
  if (!platform::FileExists(pck_path)) return;
  // A table that was not written keeps its side file for the repair.
  if (outcome->FailedFor(RunOutcome::What::kTable, name)) return;

  std::optional<bool> reads;  // known once the table has been read here
  if (!stopped) {
    pck::atableentry table;
    bool read_ok = false;
    pck::Engine().WastedBytes = 0;
    const OpenArchive& archive = Archive(i);
    if (archive.opened && archive.closed_unchanged) {
      // Held by this run since its table read, and not written: that read still holds.
      read_ok = true;
      pck::Engine().WastedBytes = archive.wasted;
    } else {
      try {
        read_ok = pck::ReadFileTable(pck_path, table, config_.protect);
      } catch (const std::exception&) {
        read_ok = false;
      }
    }
    reads = read_ok;
    if (!read_ok) {
      pck::Engine().WastedBytes = 0;
      reporter_.Log(kArchiveReadFailedText, shell::kWhite, true);
      reporter_.Log(name + ".pck", shell::kGreen, false);
    }
    const uint64_t wasted = pck::Engine().WastedBytes;
    if (read_ok && wasted >= COMPACT_THRESHOLD) {
      Trace(CompactingTrace(name));
      msg = CompactingText(name);
      ShowMsg();
      try {
        const int64_t before = pck::GetPckSize(pck_path);
        if (pck::DefragPCK(pck_path, config_.protect, update::LauncherReporter())) {
          const int64_t after = pck::GetPckSize(pck_path);
          reporter_.Log(shell::kStepDone, shell::kGreen, false);
          reporter_.Log(kSizeLabel, shell::kWhite, true);
          reporter_.Log(kSizeBeforeLabel, shell::kLightOrange, false);
          reporter_.Log(SizeText(std::to_string(before), 2), shell::kRed, false);
          reporter_.Log(kSizeCleanedLabel, shell::kLightOrange, false);
          reporter_.Log(SizeText(std::to_string(wasted), 2), shell::kAmber, false);
          reporter_.Log(" = ", shell::kLightOrange, false);
          reporter_.Log(SizeText(std::to_string(after), 2), shell::kGreen, false);
        } else {
          AppendFailure();
        }
      } catch (const std::exception&) {
        AppendFailure();
      }
      reporter_.Status("");
    }
  }
  // A side file beside an archive that does not read is its only way back: it stays.
  const std::string side = SidePath(name);
  if (platform::FileExists(side) && (reads ? *reads : ArchiveReads(pck_path, config_.protect))) {
    platform::DeleteFile(side);
  }
  Trace(FinalizingTrace(name));
}

}  // namespace verify
