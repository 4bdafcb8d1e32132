// The check engine thread's run: its start, its walk over the list, each line's first
// checks and the end of the run.
#include "check/full_check_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "check/check_engine.h"
#include "check/local_files.h"
#include "check/run_texts.h"
#include "pck/engine_state.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/shell_texts.h"
#include "update/archive_templates.h"
#include "update/list_file.h"

namespace verify {

TFullCheckThread::TFullCheckThread(CheckRunConfig config, CheckReporter& reporter,
                                   RunOutcome& outcome)
    : config_(std::move(config)), reporter_(reporter), outcome(&outcome) {
  fetch_base_ = config_.server_base;
  resume_index_ = config_.resume_index;
  resume_list_ = config_.resume_list;
}

void TFullCheckThread::ShowMsg() { reporter_.Log(msg, shell::kWhite, true); }

void TFullCheckThread::AppendError() { reporter_.Log(msg, shell::kRed, false); }

void TFullCheckThread::AppendDone() { reporter_.Log(shell::kStepDone, shell::kGreen, false); }

void TFullCheckThread::AppendFailure() { reporter_.Log(shell::kStepFailed, shell::kRed, false); }

void TFullCheckThread::ShowProgress() { reporter_.Progress(progr_value, total_files); }

void TFullCheckThread::Trace(const std::string& line) {
  if (!config_.debug_log) return;
  try {
    shell::WriteLogFile(line);
  } catch (const std::exception&) {
    // A trace line that cannot be written changes nothing in the run.
  }
}

bool TFullCheckThread::Interrupted() const {
  return shell::App().StopRequested || shell::App().AppClosing;
}

void TFullCheckThread::Execute() {
  bool stopped = false;
  try {
    Trace("Check 8");
    const uint64_t start = platform::TickCount();
    Trace("Check 9");
    mem_.Clear();
    ClearIncomingFolder(config_.client_dir, md5list);

    Trace(kArchivesPassTrace);
    msg = kArchivesPassText;
    ShowMsg();

    archives_.clear();
    archives_.resize(config_.archives->size());

    const auto& list = *md5list;
    total_files = static_cast<int32_t>(list.size());
    progr_value = 0;
    reporter_.Progress(0, total_files);
    reporter_.StatusVisible(true);

    // Resume question: only a run of this same list may continue where it stopped.
    list_identity_ = ResumeListIdentity(final_msg, list);
    uint32_t resume = config_.resume_index;
    if (config_.resume_list != list_identity_ || resume >= list.size()) resume = 0;
    if (resume > 0 && !reporter_.Ask(kResumeQuestion)) resume = 0;
    start_line_ = resume;
    resume_index_ = resume;
    resume_list_ = resume > 0 ? list_identity_ : std::string();
    outcome->Handled(start_line_);

    Trace(kFilesPassTrace);
    msg = final_msg == kCheckFinalMsg ? kCheckFilesText : kUpdateFilesText;
    ShowMsg();

    reporter_.Taskbar(shell::TaskbarState::kNormal, start_line_,
                      static_cast<int64_t>(list.size()) - 1);

    Walk(stopped);

    if (stopped) {
      outcome->Stop();
      Trace(shell::kStepCancelled);
      msg = shell::kStepCancelled;
      AppendError();
    }
    // A stopped run may be continued, by a run of the same list only.
    resume_index_ = stopped ? (renames_unsure_ ? start_line_ : outcome->last_handled()) : 0;
    resume_list_ = stopped ? list_identity_ : std::string();

    // Cleanup, always.
    progr_value = 1;
    reporter_.Taskbar(shell::TaskbarState::kNone, 0, 0);
    reporter_.Progress(1, 1);
    CloseArchives();
    if (!stopped) reporter_.StopEnabled(false);
    reporter_.StopEnabled(false);
    try {
      DoneFiles(stopped);
    } catch (const std::exception&) {
      AppendFailure();
    }
    reporter_.StopEnabled(true);
    if (stopped) reporter_.ShowVersion();
    mem_.Clear();
    raw_.clear();
    ClearIncomingFolder(config_.client_dir, md5list);

    if (!stopped) {
      progr_value = 1;
      reporter_.Progress(1, 1);
      elapsed_seconds_ = static_cast<int64_t>((platform::TickCount() - start) / 1000);
      finished_ = true;
    }
  } catch (const std::exception& e) {
    // Nothing may escape the engine thread; the run counts as stopped.
    shell::HandleApplicationException(e);
    outcome->Stop();
    try {
      try {
        shell::WriteLogFile(std::string("Error: ") + e.what());
      } catch (const std::exception&) {
      }
      msg = shell::error_text::kErrorPrefix + shell::ErrorText(e);
      reporter_.ErrorLine(msg);
      CloseArchives();
    } catch (...) {
    }
  }
  shell::App().CheckDone = true;
  platform::WakeMainThread();
}

void TFullCheckThread::Finish() {
  if (!finished_) return;
  try {
    // Only a run with nothing left undone is installed, and only once launcher.ini says so: the
    // success text and the new version follow the write. Otherwise the failures have been
    // reported where they happened, and the next run tries them again.
    if (outcome->Commit(config_.latest_version)) {
      reporter_.Log(final_msg, shell::kWhite, true);
      shell::App().CurrentVersion = config_.latest_version;
      reporter_.ShowVersion();
    }
    const size_t files = outcome->Count(RunOutcome::What::kFile);
    if (files > 0) reporter_.ErrorLine(FilesNotUpdatedText(files));
    reporter_.Log(kElapsedLabel, shell::kWhite, true);
    reporter_.Log(ElapsedText(elapsed_seconds_), shell::kAmber, false);
    ReportDownloaded();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
    outcome->Stop();
    try {
      reporter_.ErrorLine(shell::error_text::kErrorPrefix + shell::LoggedErrorText(e));
    } catch (...) {
    }
  }
}

RunResult TFullCheckThread::result() const {
  if (outcome->stopped()) return RunResult::kStopped;
  return outcome->committed() ? RunResult::kCompleted : RunResult::kIncomplete;
}

void TFullCheckThread::Walk(bool& stopped) {
  const auto& list = *md5list;
  const uint32_t last = static_cast<uint32_t>(list.size()) - 1;
  const int workers = config_.hash_ahead_workers;
  if (workers > 0) ahead_ = std::make_unique<HashAhead>(workers, config_.hash_ahead_light);
  scheduled_until_ = start_line_;
  archives_open_ = 0;
  struct AheadEnd {
    TFullCheckThread& run;
    ~AheadEnd() {
      // Before the run's outcome (and a stopped run's resume point) counts the lines as done.
      run.SyncRenamedFolders();
      run.EndFetching();
      run.ahead_.reset();  // before the archives are closed or compacted
    }
  } ahead_end{*this};
  StartFetching();
  uint64_t last_progress = platform::TickCount();
  bool first = true;
  for (uint32_t a = start_line_; a <= last; ++a) {
    if (Checks().ArchiveOpenFailed || shell::App().StopRequested) {
      stopped = true;
      return;
    }
    line_ = static_cast<int32_t>(a);
    uint64_t now = platform::TickCount();
    if (first || now - last_progress >= 800 || a == last) {
      first = false;
      last_progress = now;
      progr_value = line_;
      ShowProgress();
      msg = CheckProgressText(a, total_files);
      reporter_.Status(msg + SpeedSuffix());
      reporter_.Taskbar(shell::TaskbarState::kNormal, a, last);
    }
    if (ahead_) {
      ahead_->DropBefore(a);
      ScheduleAhead();
    }
    ScheduleFetches(a);
    // A body fetched ahead that the line's turn did not take is not needed after all.
    struct DropFetched {
      net::TransferPool* pool;
      uint32_t line;
      ~DropFetched() {
        if (pool) pool->Drop(line);
      }
    } drop_fetched{pool_.get(), a};
    LineOutcome ended;
    try {
      ended = ProcessLine(list[a]);
    } catch (const std::exception& e) {
      msg.clear();
      ShowMsg();
      try {
        shell::WriteLogFile(std::string("Error: ") + e.what());
      } catch (const std::exception&) {
      }
      msg = shell::error_text::kErrorPrefix + shell::ErrorText(e);
      AppendError();
      outcome->Fail(RunOutcome::What::kFile, name_, e.what());
      continue;
    }
    if (ended == LineOutcome::kHandled) {
      outcome->Handled(a);
    } else if (ended == LineOutcome::kAbandoned) {
      outcome->Fail(RunOutcome::What::kFile, name_, msg);  // the step's report
    } else if (ended == LineOutcome::kStop) {
      stopped = true;
      return;
    }
  }
  if (Checks().ArchiveOpenFailed || shell::App().StopRequested) stopped = true;
}

LineOutcome TFullCheckThread::ProcessLine(const std::string& line) {
  std::string name, expected;
  update::SplitListLine(line, name, expected);
  name_ = update::UnescapeListName(name);
  if (name_.empty()) return LineOutcome::kSkipped;
  Trace("Check " + name_);
  lower_name_ = platform::LowerCase(name_);
  // A name that could reach outside the client folder is as broken as one with wildcards.
  if (lower_name_.find_first_of("?*") != std::string::npos || !update::IsSafeListName(name_)) {
    msg = shell::Format(kBrokenNameFormat, lower_name_.c_str());
    try {
      shell::WriteLogFile(msg);
    } catch (const std::exception&) {
    }
    ShowMsg();
    return LineOutcome::kSkipped;
  }
  if (lower_name_ == kGuildIconDds || lower_name_ == kGuildIconTxt) return LineOutcome::kSkipped;
  // No fetched copy could ever match such a value; asking to retry would only stop the run.
  if (!update::IsListedMd5(expected)) {
    msg = BadListedSumText(name_);
    try {
      shell::WriteLogFile(msg);
    } catch (const std::exception&) {
    }
    reporter_.ErrorLine(msg);
    return LineOutcome::kAbandoned;
  }
  return CheckListedFile(expected);
}

}  // namespace verify
