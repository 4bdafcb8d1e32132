#pragma once

#include <cstdint>
#include <string>

#include "shell/shell_texts.h"
#include "shell/ui.h"

namespace shell {

// Appends a fragment to the log panel (through the main thread from any thread).
void LogMessage(const std::string& text, Rgb colour, uint8_t style = kPlain, bool new_line = false);
// Appends `text` (plain) as a whole line: on a new line, and what follows begins another line
// even when it asks to continue the current one. For messages that complete nothing, such as
// why a transfer failed.
void LogWholeLine(const std::string& text, Rgb colour);

// Status line (its template, kVersionTemplate, is in shell_texts.h).
void SetStatusText(const std::string& text);
void SetStatusVisible(bool visible);
// "Версии: лаунчер - <LauncherBuild>, обновление - <CurrentVersion>".
void ShowVersionStatus();

// Progress bar of `position` of `maximum`, scaled so that both fit 32-bit signed counts.
void SetProgress(int64_t position, int64_t maximum);
void SetTaskbarProgress(TaskbarState state, int64_t position, int64_t maximum);

void SetStopVisible(bool visible);
void SetStopEnabled(bool enabled);
void SetControlsEnabled(bool enabled);

// Questions and boxes (through the main thread from any thread).
bool Confirm(const std::string& text, ConfirmButtons buttons = ConfirmButtons::kOkCancel);
void ShowMessage(const std::string& text);

// Scales a 64-bit (position, maximum) pair into 32-bit signed counts with the same ratio.
void ScaleProgress(int64_t position, int64_t maximum, int32_t* scaled_position,
                   int32_t* scaled_maximum);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace shell
