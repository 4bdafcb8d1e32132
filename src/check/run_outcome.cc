// What a run came to, and the settings writes that commit it.
#include "check/run_outcome.h"
#include "check/run_texts.h"

#include <exception>

#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/ui_calls.h"

namespace verify {

std::string SettingsWriteFailedText(const std::string& reason) {
  return FileWriteFailedText(shell::kSettingsFile, reason);
}

void RunOutcome::Fail(What what, std::string subject, std::string reason) {
  // Only file failures are capped, so a failed table or archive keeps its subject and reason even
  // after thousands of files. File failure 1001 leaves no entry in failures_, yet dropped_files_
  // still makes failed() true and blocks the commit.
  if (what == What::kFile && kept_files_ == kKeptFileFailures) {
    ++dropped_files_;
    return;
  }
  if (what == What::kFile) ++kept_files_;
  failures_.push_back({what, std::move(subject), std::move(reason)});
}

size_t RunOutcome::Count(What what) const {
  // With 1000 file failures kept and 5 dropped, the count starts at 5 and ends at 1005.
  size_t n = what == What::kFile ? dropped_files_ : 0;
  for (const Failure& f : failures_) n += f.what == what ? 1 : 0;
  return n;
}

// Compares subjects exactly, case included, and cannot find a file that was only counted past the
// cap, so false does not prove that the file succeeded.
bool RunOutcome::FailedFor(What what, std::string_view subject) const {
  for (const Failure& f : failures_) {
    if (f.what == what && f.subject == subject) return true;
  }
  return false;
}

bool RunOutcome::WriteKeys(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string reason, shown;
  try {
    shell::WriteIniValues(shell::kOptions, values);
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    shown = shell::ErrorText(e);
  }
  // Recorded before anything is logged or shown, so the run stays incomplete even if reporting the
  // failure fails too.
  Fail(What::kSettings, shell::kSettingsFile, reason);
  try {
    shell::WriteLogFile(SettingsWriteFailedText(reason));
  } catch (const std::exception&) {
    // The log panel still says it.
  }
  shell::Log(SettingsWriteFailedText(shown), shell::kRed, true);
  return false;
}

bool RunOutcome::WriteSetting(const shell::IntegerSetting& key, int32_t value) {
  return WriteKeys({{std::string(key.row.key), std::to_string(value)}});
}

bool RunOutcome::WriteSetting(const shell::TextSetting& key, std::string_view value) {
  return WriteKeys({{std::string(key.row.key), std::string(value)}});
}

// A repeated call after success returns true without writing again. After a failed write the
// recorded kSettings failure keeps complete() false, so another call returns false and does not
// retry.
bool RunOutcome::Commit(int32_t version) {
  if (!complete() || committed_) return committed_;
  // One write: Version and the keys that go with it are on disk together, or none is.
  std::vector<std::pair<std::string, std::string>> values = {
      {std::string(shell::setting::kVersion.row.key), std::to_string(version)}};
  for (const auto& [key, value] : on_commit_) values.emplace_back(key, std::to_string(value));
  committed_ = WriteKeys(values);
  return committed_;
}

}  // namespace verify
