#include "check/check_reporter.h"

#include "platform/dispatcher.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"

namespace verify {

// Each ui port call goes through the main thread itself and waits for it.

void UiCheckReporter::Log(const std::string& text, shell::Rgb colour, bool new_line) {
  shell::LogMessage(text, colour, shell::kPlain, new_line);
}

void UiCheckReporter::LogWholeLine(const std::string& text, shell::Rgb colour) {
  shell::LogWholeLine(text, colour);
}

void UiCheckReporter::Status(const std::string& text) { shell::SetStatusText(text); }

void UiCheckReporter::StatusVisible(bool visible) { shell::SetStatusVisible(visible); }

void UiCheckReporter::ShowVersion() { shell::ShowVersionStatus(); }

void UiCheckReporter::Progress(int64_t position, int64_t maximum) {
  shell::SetProgress(position, maximum);
}

void UiCheckReporter::Taskbar(shell::TaskbarState state, int64_t position, int64_t maximum) {
  shell::SetTaskbarProgress(state, position, maximum);
}

void UiCheckReporter::StopVisible(bool visible) { shell::SetStopVisible(visible); }

void UiCheckReporter::StopEnabled(bool enabled) { shell::SetStopEnabled(enabled); }

bool UiCheckReporter::Ask(const std::string& question) {
  return shell::Confirm(question, shell::ConfirmButtons::kYesNo);
}

bool UiCheckReporter::AskRetry(const std::string& text, std::string& server) {
  bool retry = false;
  // The server list is the main thread's: it is read there, right after the dialog.
  platform::RunOnMainThread([&] {
    retry = shell::ShowDownloadError(text);
    server = shell::Servers().UpdateServerUrl;
  });
  return retry;
}

}  // namespace verify
