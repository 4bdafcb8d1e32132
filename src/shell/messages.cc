#include "shell/messages.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/dispatcher.h"
#include "shell/app_state.h"

namespace shell {
namespace {

// Runs `fn` against the ui port on the main thread; without a port nothing is shown.
template <typename Fn>
void OnUi(Fn&& fn) {
  // Tested on the calling thread before the hop, so the port has to stay set until the main thread
  // has run fn.
  if (!HasUi()) return;
  platform::RunOnMainThread([&] { fn(CurrentUi()); });
}

}  // namespace

// Formats twice: the first pass only measures, the second writes. The first pass uses up its
// va_list, hence the copy. The size passed is one more than the length because vsnprintf also
// writes a terminator. An empty result or a formatting error gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

void LogMessage(const std::string& text, Rgb colour, uint8_t style, bool new_line) {
  OnUi([&](Ui& ui) {
    // Nothing continues a line written whole: a step's "ошибка" after an error's message goes
    // on a line of its own, never at the end of the message.
    const bool ended = std::exchange(Shell().LogLineEnded, false);
    ui.AppendLog(text, colour, style, new_line || ended);
  });
}

void LogWholeLine(const std::string& text, Rgb colour) {
  OnUi([&](Ui& ui) {
    ui.AppendLog(text, colour, kPlain, true);
    Shell().LogLineEnded = true;
  });
}

void SetStatusText(const std::string& text) {
  OnUi([&](Ui& ui) {
    if (ui.HasStatusLabel()) ui.SetStatusText(text);
  });
}

void SetStatusVisible(bool visible) {
  OnUi([&](Ui& ui) {
    if (ui.HasStatusLabel()) ui.SetStatusVisible(visible);
  });
}

void ShowVersionStatus() {
  OnUi([&](Ui& ui) {
    if (!ui.HasStatusLabel()) return;
    ui.SetStatusText(Format(kVersionTemplate, kLauncherBuild, App().CurrentVersion));
  });
}

// Clamps the pair to 0 <= position <= maximum, then shifts both right by the same count until
// maximum fits. For 3 * 2^30 of 6 * 2^30 the shift is 2, giving 805306368 of 1610612736, still one
// half. A maximum of 0 yields 0 of 0, so callers must not divide by it.
void ScaleProgress(int64_t position, int64_t maximum, int32_t* scaled_position,
                   int32_t* scaled_maximum) {
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  if (maximum < 0) maximum = 0;
  if (position < 0) position = 0;
  if (position > maximum) position = maximum;
  int shift = 0;
  while ((maximum >> shift) > kLimit) ++shift;
  *scaled_maximum = static_cast<int32_t>(maximum >> shift);
  *scaled_position = static_cast<int32_t>(position >> shift);
}

void SetProgress(int64_t position, int64_t maximum) {
  int32_t p, m;
  ScaleProgress(position, maximum, &p, &m);
  OnUi([&](Ui& ui) { ui.SetProgress(p, m); });
}

void SetTaskbarProgress(TaskbarState state, int64_t position, int64_t maximum) {
  int32_t p, m;
  ScaleProgress(position, maximum, &p, &m);
  OnUi([&](Ui& ui) { ui.SetTaskbarProgress(state, p, m); });
}

void SetStopVisible(bool visible) {
  OnUi([&](Ui& ui) { ui.SetStopVisible(visible); });
}

void SetStopEnabled(bool enabled) {
  OnUi([&](Ui& ui) { ui.SetStopEnabled(enabled); });
}

void SetControlsEnabled(bool enabled) {
  OnUi([&](Ui& ui) { ui.SetControlsEnabled(enabled); });
}

bool Confirm(const std::string& text, ConfirmButtons buttons) {
  // Stays false when there is no port, so an unattended question counts as refused.
  bool answer = false;
  OnUi([&](Ui& ui) { answer = ui.Confirm(text, buttons); });
  return answer;
}

void ShowMessage(const std::string& text) {
  OnUi([&](Ui& ui) { ui.ShowMessage(text); });
}

}  // namespace shell
