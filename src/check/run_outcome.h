#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/settings_table.h"

namespace verify {

// What one update run, full check or manual install came to. Every step that fails reports here
// what failed, for which file or archive, and why; the run's settings (Version, CheckFails) are
// written, and its success text shown, only from here and only once those writes succeeded.
// One thread at a time uses it: the command on the main thread, the check engine while it runs
// (the command waits for it), and the engine's synchronous calls on the main thread.
class RunOutcome {
 public:
  enum class What {
    kFile,      // a listed file was not brought in
    kTable,     // an archive's table could not be written
    kArchive,   // an archive could not be opened, repaired or converted
    kSettings,  // launcher.ini could not be written
    kStep,      // a step of the command itself (a list, a folder)
  };
  struct Failure {
    What what;
    std::string subject;  // the file, the archive or the settings file
    std::string reason;
  };

  // Records a failure; the run cannot complete any more. Shows nothing: the step has reported it.
  // Of the failed files, only the first kKeptFileFailures are kept whole (the list, which the
  // server writes, may hold any number of them); the rest are counted.
  void Fail(What what, std::string subject, std::string reason);
  static constexpr size_t kKeptFileFailures = 1000;
  // The run was stopped (stop button, declined retry, an archive that cannot be opened).
  void Stop() { stopped_ = true; }

  bool stopped() const { return stopped_; }
  bool failed() const { return !failures_.empty() || dropped_files_ != 0; }
  // Neither stopped nor failed: the run may be committed.
  bool complete() const { return !stopped_ && !failed(); }
  const std::vector<Failure>& failures() const { return failures_; }
  size_t Count(What what) const;
  bool FailedFor(What what, std::string_view subject) const;

  // Writes one Options key of launcher.ini now. A write that fails is recorded (kSettings), shown
  // in red on a line of its own and written to launcher.log; false then.
  bool WriteSetting(const shell::IntegerSetting& key, int32_t value);
  bool WriteSetting(const shell::TextSetting& key, std::string_view value);

  // A key that the commit writes after Version (the full check's CheckFails := 0).
  void SetOnCommit(const shell::IntegerSetting& key, int32_t value) {
    on_commit_.emplace_back(std::string(key.row.key), value);
  }
  // Completion: when the run is complete, writes Version := `version` and the keys given to
  // SetOnCommit, in one write; true when it was written. Main thread only.
  bool Commit(int32_t version);
  bool committed() const { return committed_; }

  // Where a stopped run of the check engine may continue: the last list line fully handled (a
  // run that continues another starts with that one's).
  void Handled(uint32_t line) { last_handled_ = line; }
  uint32_t last_handled() const { return last_handled_; }

 private:
  bool WriteKeys(const std::vector<std::pair<std::string, std::string>>& values);

  std::vector<Failure> failures_;
  size_t kept_files_ = 0;     // kFile failures in failures_
  size_t dropped_files_ = 0;  // kFile failures past kKeptFileFailures, counted only
  std::vector<std::pair<std::string, int32_t>> on_commit_;
  bool stopped_ = false;
  bool committed_ = false;
  uint32_t last_handled_ = 0;
};

// The text shown for a settings file that cannot be written: "Ошибка записи файла launcher.ini: "
// + reason.
std::string SettingsWriteFailedText(const std::string& reason);

}  // namespace verify
