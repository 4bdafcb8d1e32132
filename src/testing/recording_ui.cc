/*
 * Stands in for a front end in tests: calls made through the ui port land in public fields that
 * the test inspects. Questions are answered from queues the test fills beforehand, with a default
 * once a queue is empty. The object is the current port from construction to destruction, and then
 * hands back to the port it replaced.
 */
#include "testing/recording_ui.h"

#include "platform/dispatcher.h"

namespace testing_util {

RecordingUi::RecordingUi() {
  platform::SetMainThread();
  // CurrentUi throws when no port is set, so HasUi is asked first.
  previous_ = shell::HasUi() ? &shell::CurrentUi() : nullptr;
  shell::SetUi(this);
}

// Restores the earlier port, or null. Nested recorders must therefore be destroyed in reverse
// order of creation.
RecordingUi::~RecordingUi() { shell::SetUi(previous_); }

std::string RecordingUi::LogText() const {
  std::string out;
  for (const Fragment& f : fragments) {
    // The break comes before the text, so a first fragment with new_line gives a leading "\n": "a"
    // with it and "b" without give "\nab".
    if (f.new_line) out += "\n";
    out += f.text;
  }
  return out;
}

std::vector<std::string> RecordingUi::TextsIn(shell::Rgb colour) const {
  std::vector<std::string> out;
  for (const Fragment& f : fragments) {
    if (f.colour == colour) out.push_back(f.text);
  }
  return out;
}

bool RecordingUi::LogContains(const std::string& needle) const {
  // Searches the joined text, so a match may run across neighbouring fragments.
  return LogText().find(needle) != std::string::npos;
}

void RecordingUi::AppendLog(const std::string& text, shell::Rgb colour, uint8_t style,
                            bool new_line) {
  fragments.push_back({text, colour, style, new_line});
}

void RecordingUi::SetStatusText(const std::string& text) { status_texts.push_back(text); }

void RecordingUi::SetProgress(int32_t position, int32_t maximum) {
  progress_position = position;
  progress_maximum = maximum;
}

void RecordingUi::SetTaskbarProgress(shell::TaskbarState state, int32_t, int32_t) {
  taskbar_state = state;
}

// The question is recorded first, then one answer is used up. With answers {false} and the default
// true, the first call returns false and later ones true.
bool RecordingUi::Confirm(const std::string& text, shell::ConfirmButtons buttons) {
  questions.push_back({text, buttons});
  if (confirm_answers.empty()) return default_confirm;
  bool answer = confirm_answers.front();
  confirm_answers.pop_front();
  return answer;
}

bool RecordingUi::ShowRetryDialog(shell::RetryDialog& dialog) {
  retry_dialogs_shown.push_back(1);
  // The handler takes precedence and leaves `retry_answers` untouched.
  if (retry_handler) return retry_handler(dialog);
  if (retry_answers.empty()) return default_retry;
  bool answer = retry_answers.front();
  retry_answers.pop_front();
  return answer;
}

// The suggested folder is ignored. The same answer is given on every call, and an unset one acts
// as a cancelled dialog.
std::optional<std::string> RecordingUi::SelectFolder(const std::string&) { return folder_answer; }

}  // namespace testing_util
