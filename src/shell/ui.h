#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shell {

class RetryDialog;

struct Rgb {
  uint8_t r = 255, g = 255, b = 255;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The six colours of log fragments.
inline constexpr Rgb kWhite{255, 255, 255};        // ordinary text, joining words
inline constexpr Rgb kRed{237, 83, 52};            // failures and cancellations
inline constexpr Rgb kGreen{130, 211, 64};         // "готово", values in order
inline constexpr Rgb kAmber{255, 205, 70};         // reported values and names
inline constexpr Rgb kLightOrange{255, 220, 178};  // checking or fetching phase announcements
inline constexpr Rgb kLightGreen{192, 255, 192};   // final good news

// Font styles of a fragment (a set); every fragment of the system is plain.
enum FontStyle : uint8_t { kPlain = 0, kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };

enum class TaskbarState { kNone, kNormal, kError };

enum class ConfirmButtons { kOkCancel, kYesNo };

// The ui port: every way the core shows something or asks the user. Called on the main thread
// only (workers go through platform::RunOnMainThread). The window and the terminal front ends
// implement it; tests use RecordingUi.
class Ui {
 public:
  virtual ~Ui() = default;

  // Log panel: appends one fragment; `new_line` starts a new line first.
  virtual void AppendLog(const std::string& text, Rgb colour, uint8_t style, bool new_line) = 0;

  // Status line over the progress bar. A front end without a status label returns false from
  // HasStatusLabel, and the status operations then do nothing.
  virtual bool HasStatusLabel() const { return true; }
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetStatusVisible(bool visible) = 0;

  // Progress bar: `position` of `maximum` parts (both already scaled to 32 bits).
  virtual void SetProgress(int32_t position, int32_t maximum) = 0;

  // Taskbar progress indicator.
  virtual void SetTaskbarProgress(TaskbarState state, int32_t position, int32_t maximum) = 0;

  // Stop button.
  virtual void SetStopVisible(bool visible) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;

  // Action buttons together (play, close, update, guild icons, check, manual install).
  virtual void SetControlsEnabled(bool enabled) = 0;

  // A confirmation dialog; true for OK or Yes.
  virtual bool Confirm(const std::string& text, ConfirmButtons buttons) = 0;
  // A plain information box with OK.
  virtual void ShowMessage(const std::string& text) = 0;
  // A warning box with a caption.
  virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;

  // The modal retry dialog over the given model; true means retry.
  virtual bool ShowRetryDialog(RetryDialog& dialog) = 0;

  // The folder dialog; nothing when cancelled.
  virtual std::optional<std::string> SelectFolder(const std::string& initial) = 0;
};

// The ui port in use (set by the front end at start-up; tests set a RecordingUi).
void SetUi(Ui* ui);
Ui& CurrentUi();
bool HasUi();

}  // namespace shell
