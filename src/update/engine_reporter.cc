/*
 * Forwards the archive engine's reports and its yes/no question to the shell's message, progress
 * and trace functions, keeping no state between calls.
 */
#include "update/engine_reporter.h"

#include "shell/log_file.h"
#include "shell/messages.h"

namespace update {

void UiEngineReporter::Progress(int64_t position, int64_t maximum) {
  shell::SetProgress(position, maximum);
}

void UiEngineReporter::Status(const std::string& text) { shell::SetStatusText(text); }

void UiEngineReporter::ErrorLine(const std::string& text) {
  shell::LogMessage(text, shell::kRed, shell::kPlain, true);
}

void UiEngineReporter::Trace(const std::string& text) { shell::TraceLog(text); }

bool UiEngineReporter::SkipHungStep(const std::string& question) {
  return shell::Confirm(question, shell::ConfirmButtons::kYesNo);
}

pck::EngineReporter& LauncherReporter() {
  // Built on first use and kept until the program ends, so engine options can hold its address.
  static UiEngineReporter reporter;
  return reporter;
}

}  // namespace update
