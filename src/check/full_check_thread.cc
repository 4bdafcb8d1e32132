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
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/ui_calls.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;
using shell::OnMain;

}  // namespace

void TFullCheckThread::ShowMsg() {
  std::string text = msg;
  shell::LogMessage(text, shell::kWhite, shell::kPlain, true);
}

void TFullCheckThread::AppendError() {
  std::string text = msg;
  shell::LogMessage(text, shell::kRed, shell::kPlain, false);
}

void TFullCheckThread::AppendDone() {
  shell::LogMessage(shell::kStepDone, shell::kGreen, shell::kPlain, false);
}

void TFullCheckThread::AppendFailure() {
  shell::LogMessage(shell::kStepFailed, shell::kRed, shell::kPlain, false);
}

void TFullCheckThread::ShowProgress() {
  int32_t value = progr_value;
  int32_t total = total_files;
  OnMain([&] { shell::SetProgress(value, total); });
}

void TFullCheckThread::Trace(const std::string& line) {
  if (!debug_) return;
  try {
    shell::WriteLogFile(line);
  } catch (const std::exception&) {
    // A trace line that cannot be written changes nothing in the run.
  }
}

void TFullCheckThread::Execute() {
  bool stopped = false;
  try {
    OnMain([&] {
      debug_ = App().DebugLog;
      downloads_ = shell::setting::kDownloads.Clamp(shell::ReadSetting(shell::setting::kDownloads));
      const int32_t rate = shell::ReadSetting(shell::setting::kMaxDownloadRate);
      max_rate_ = rate > 0 ? static_cast<uint64_t>(rate) * 1024 : 0;
    });
    Trace("Check 8");
    const uint64_t start = platform::TickCount();
    Trace("Check 9");
    mem_.Clear();
    ClearIncomingFolder(md5list);

    Trace(kArchivesPassTrace);
    msg = kArchivesPassText;
    ShowMsg();

    for (auto& tmpl : update::Updater().ArchiveTemplates) tmpl.initialized = false;

    const auto& list = *md5list;
    total_files = static_cast<int32_t>(list.size());
    progr_value = 0;
    OnMain([&] {
      shell::SetProgress(0, total_files);
      shell::SetStatusVisible(true);
    });

    // Resume question: only a run of this same list may continue where it stopped.
    list_identity_ = ResumeListIdentity(final_msg, list);
    OnMain([&] {
      uint32_t resume = Checks().CheckResumeIndex;
      if (Checks().CheckResumeList != list_identity_ || resume >= list.size()) resume = 0;
      if (resume > 0 && !shell::Confirm(kResumeQuestion, shell::ConfirmButtons::kYesNo)) {
        resume = 0;
      }
      start_line_ = resume;
      Checks().CheckResumeIndex = resume;
      Checks().CheckResumeList = resume > 0 ? list_identity_ : std::string();
    });
    outcome->Handled(start_line_);

    Trace(kFilesPassTrace);
    msg = final_msg == kCheckFinalMsg ? kCheckFilesText : kUpdateFilesText;
    ShowMsg();

    OnMain([&] {
      shell::SetTaskbarProgress(shell::TaskbarState::kNormal, start_line_,
                                static_cast<int64_t>(list.size()) - 1);
    });

    Walk(stopped);

    if (stopped) {
      outcome->Stop();
      Trace(shell::kStepCancelled);
      msg = shell::kStepCancelled;
      AppendError();
    }
    // A stopped run may be continued, by a run of the same list only.
    OnMain([&] {
      Checks().CheckResumeIndex = stopped ? outcome->last_handled() : 0;
      Checks().CheckResumeList = stopped ? list_identity_ : std::string();
    });

    // Cleanup, always.
    progr_value = 1;
    OnMain([&] {
      shell::SetTaskbarProgress(shell::TaskbarState::kNone, 0, 0);
      shell::SetProgress(1, 1);
    });
    CloseArchives();
    if (!stopped) shell::SetStopEnabled(false);
    shell::SetStopEnabled(false);
    try {
      DoneFiles(stopped);
    } catch (const std::exception&) {
      AppendFailure();
    }
    shell::SetStopEnabled(true);
    if (stopped) shell::ShowVersionStatus();
    mem_.Clear();
    raw_.clear();
    ClearIncomingFolder(md5list);

    if (!stopped) {
      progr_value = 1;
      OnMain([] { shell::SetProgress(1, 1); });
      const int64_t seconds = static_cast<int64_t>((platform::TickCount() - start) / 1000);
      OnMain([&] {
        // Only a run with nothing left undone is installed, and only once launcher.ini says so:
        // the success text and the new version follow the write. Otherwise the failures have
        // been reported where they happened, and the next run tries them again.
        if (outcome->Commit(App().LatestVersion)) {
          shell::LogMessage(final_msg, shell::kWhite, shell::kPlain, true);
          App().CurrentVersion = App().LatestVersion;
          shell::ShowVersionStatus();
        }
        const size_t files = outcome->Count(RunOutcome::What::kFile);
        if (files > 0) {
          shell::LogMessage(FilesNotUpdatedText(files), shell::kRed, shell::kPlain, true);
        }
        shell::LogMessage(kElapsedLabel, shell::kWhite, shell::kPlain, true);
        shell::LogMessage(ElapsedText(seconds), shell::kAmber, shell::kPlain, false);
      });
      ReportDownloaded();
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
      std::string text = msg;
      OnMain([&] { shell::LogMessage(text, shell::kRed, shell::kPlain, true); });
      CloseArchives();
    } catch (...) {
    }
  }
  App().CheckDone = true;
  platform::WakeMainThread();
}

RunResult TFullCheckThread::result() const {
  if (outcome->stopped()) return RunResult::kStopped;
  return outcome->committed() ? RunResult::kCompleted : RunResult::kIncomplete;
}

void TFullCheckThread::Walk(bool& stopped) {
  const auto& list = *md5list;
  const uint32_t last = static_cast<uint32_t>(list.size()) - 1;
  const int workers = HashAheadWorkers();
  if (workers > 0) ahead_ = std::make_unique<HashAhead>(workers, HashAheadLightWorker());
  scheduled_until_ = start_line_;
  archives_open_ = 0;
  struct AheadEnd {
    TFullCheckThread& run;
    ~AheadEnd() {
      run.EndFetching();
      run.ahead_.reset();  // before the archives are closed or compacted
    }
  } ahead_end{*this};
  StartFetching();
  uint64_t last_progress = platform::TickCount();
  bool first = true;
  for (uint32_t a = start_line_; a <= last; ++a) {
    if (Checks().ArchiveOpenFailed || App().StopRequested) {
      stopped = true;
      return;
    }
    a_ = static_cast<int32_t>(a);
    uint64_t now = platform::TickCount();
    if (first || now - last_progress >= 800 || a == last) {
      first = false;
      last_progress = now;
      progr_value = a_;
      ShowProgress();
      msg = CheckProgressText(a, total_files);
      std::string status = msg + SpeedSuffix();
      OnMain([&] {
        shell::SetStatusText(status);
        shell::SetTaskbarProgress(shell::TaskbarState::kNormal, a, last);
      });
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
      outcome->Fail(RunOutcome::What::kFile, s_, e.what());
      continue;
    }
    if (ended == LineOutcome::kHandled) {
      outcome->Handled(a);
    } else if (ended == LineOutcome::kAbandoned) {
      outcome->Fail(RunOutcome::What::kFile, s_, msg);  // the step's report
    } else if (ended == LineOutcome::kStop) {
      stopped = true;
      return;
    }
  }
  if (Checks().ArchiveOpenFailed || App().StopRequested) stopped = true;
}

LineOutcome TFullCheckThread::ProcessLine(const std::string& line) {
  std::string name, expected;
  update::SplitListLine(line, name, expected);
  s_ = update::UnescapeListName(name);
  if (s_.empty()) return LineOutcome::kSkipped;
  Trace("Check " + s_);
  s1_ = platform::LowerCase(s_);
  // A name that could reach outside the client folder is as broken as one with wildcards.
  if (s1_.find_first_of("?*") != std::string::npos || !update::IsSafeListName(s_)) {
    msg = shell::Format(kBrokenNameFormat, s1_.c_str());
    try {
      shell::WriteLogFile(msg);
    } catch (const std::exception&) {
    }
    ShowMsg();
    return LineOutcome::kSkipped;
  }
  if (s1_ == kGuildIconDds || s1_ == kGuildIconTxt) return LineOutcome::kSkipped;
  // No fetched copy could ever match such a value; asking to retry would only stop the run.
  if (!update::IsListedMd5(expected)) {
    msg = BadListedSumText(s_);
    try {
      shell::WriteLogFile(msg);
    } catch (const std::exception&) {
    }
    std::string text = msg;
    OnMain([&] { shell::LogMessage(text, shell::kRed, shell::kPlain, true); });
    return LineOutcome::kAbandoned;
  }
  return CheckListedFile(expected);
}

}  // namespace verify
