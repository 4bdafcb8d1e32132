/*
 * Runs the launcher's user interface on a terminal: the log goes to out_, while the progress bar,
 * messages and retry prompts go to err_. Because both may share one screen, text is written by
 * suspending the progress line, printing, flushing and drawing the line again. line_open_
 * remembers that the last log line has no line break yet, and the methods that print consult it to
 * decide whether one is due. Questions are answered by reader_, or without asking when assume_yes
 * is set.
 */
#include "cli/launcher_terminal_ui.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "shell/app_state.h"
#include "shell/retry_dialog.h"
#include "shell/shell_texts.h"

namespace cli {
namespace {

// Plain answers accepted for yes / no, Latin and Cyrillic.
bool IsYes(const std::string& answer) {
  // Matching is exact, so any other spelling, such as "Yes" or an answer with a space after it,
  // counts as not yes.
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "д" || answer == "Д" ||
         answer == "да" || answer == "ok" || answer == "OK";
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// "\r\n" line breaks of the dialogs' texts become plain new lines on a terminal.
std::string TerminalText(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

LauncherTerminalUi::LauncherTerminalUi(Options options, FILE* out, FILE* err)
    : options_(options),
      out_(out),
      err_(err),
      progress_line_(err, options.progress),
      reader_(platform::ReadLineWithTimeout) {}

LauncherTerminalUi::~LauncherTerminalUi() { Finish(); }

LauncherTerminalUi::Options LauncherTerminalUi::Detect(bool assume_yes) {
  Options o;
  o.assume_yes = assume_yes;
  o.colour = platform::LinePrinter(platform::StdStream::kOut).colour();
  o.progress = platform::LinePrinter(platform::StdStream::kErr).smart();
  o.one_place = platform::StdOutAndErrShared();
  return o;
}

// Clearing line_open_ makes a second call harmless: the destructor calls this again and adds no
// further line break.
void LauncherTerminalUi::Finish() {
  ClearProgress();
  if (line_open_) {
    std::fputc('\n', out_);
    line_open_ = false;
  }
  std::fflush(out_);
}

void LauncherTerminalUi::Print(const std::string& text) {
  ClearProgress();
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  DrawProgress();
}

void LauncherTerminalUi::AppendLog(const std::string& text, shell::Rgb colour, uint8_t,
                                   bool new_line) {
  std::string chunk;
  // The break is written before a new line, not after the old one, so that later calls can still
  // add to it. "a" with new_line, "b" without and "c" with it give "ab", a break, then "c".
  if (new_line && line_open_) chunk += "\n";
  if (new_line) line_open_ = true;
  if (!text.empty()) {
    line_open_ = true;
    if (options_.colour && !(colour == shell::kWhite)) {
      char esc[32];
      std::snprintf(esc, sizeof esc, "\x1b[38;2;%d;%d;%dm", colour.r, colour.g, colour.b);
      chunk += esc + text + "\x1b[0m";
    } else {
      chunk += text;
    }
  }
  if (!chunk.empty()) Print(chunk);
}

void LauncherTerminalUi::SetStatusText(const std::string& text) {
  status_ = text;
  DrawProgress();
}

void LauncherTerminalUi::SetStatusVisible(bool visible) {
  status_visible_ = visible;
  DrawProgress();
}

void LauncherTerminalUi::SetProgress(int32_t position, int32_t maximum) {
  position_ = position;
  maximum_ = maximum;
  // A transfer reports often; redraw at most every 100 ms.
  uint64_t now = platform::TickCount();
  // The values are stored before this return, so a skipped report still shows at the next redraw.
  // Reaching the maximum is drawn at once, or the bar could stop short of full.
  if (now - last_draw_ < 100 && position < maximum) return;
  last_draw_ = now;
  DrawProgress();
}

void LauncherTerminalUi::ClearProgress() { progress_line_.Suspend(); }

void LauncherTerminalUi::DrawProgress() {
  if (!options_.progress) return;
  const int bar = 24;
  // Position 50 of 200 fills 50 * 24 / 200 = 6 places. The product is taken in 64 bits because a
  // large position times 24 would overflow an int; a maximum of 0 gives an empty bar.
  int filled =
      maximum_ > 0 ? static_cast<int>(static_cast<int64_t>(position_) * bar / maximum_) : 0;
  if (filled > bar) filled = bar;
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(bar - filled), '-') + "] ";
  if (status_visible_) line += status_;
  progress_line_.SetProgress(line);
}

bool LauncherTerminalUi::Confirm(const std::string& text, shell::ConfirmButtons buttons) {
  const char* choices = buttons == shell::ConfirmButtons::kYesNo ? " [y/n] " : " [ok/cancel] ";
  Print((line_open_ ? "\n" : "") + TerminalText(text) + choices);
  // The typed answer, or the break printed in its place, ends the question's line, so the next log
  // line needs no break first.
  line_open_ = false;
  if (options_.assume_yes) {
    Print(buttons == shell::ConfirmButtons::kYesNo ? "y\n" : "ok\n");
    return true;
  }
  bool eof = false;
  std::optional<std::string> answer = reader_(-1, &eof);
  // No answer at all counts as a refusal, and so does an empty line, unlike in the retry prompt.
  if (!answer) {
    Print("\n");
    return false;
  }
  return IsYes(*answer);
}

void LauncherTerminalUi::BreakLogLine() {
  // Elsewhere stdout's line stays open: what comes next on it decides whether it goes on.
  if (!line_open_ || !options_.one_place) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  line_open_ = false;
}

void LauncherTerminalUi::ShowMessage(const std::string& text) {
  ClearProgress();
  BreakLogLine();
  std::fprintf(err_, "%s\n", TerminalText(text).c_str());
  std::fflush(err_);
  DrawProgress();
}

void LauncherTerminalUi::ShowWarning(const std::string& text, const std::string& caption) {
  ShowMessage(caption + " " + text);
}

bool LauncherTerminalUi::ShowRetryDialog(shell::RetryDialog& dialog) {
  ClearProgress();
  BreakLogLine();
  std::fprintf(err_, "%s\n", TerminalText(dialog.ErrorLabel()).c_str());
  // The core names the transfer; a dialog outside one is known by its first line.
  const std::string key = dialog.Transfer() != 0 ? "#" + std::to_string(dialog.Transfer())
                                                 : FirstLine(dialog.ErrorLabel());
  // The count of automatic retries belongs to one transfer and starts again when the key changes.
  // Transfer 7 has the key "#7", so a new error text for it does not reset the count.
  if (key != last_retry_key_) {
    last_retry_key_ = key;
    auto_retries_ = 0;
  }
  if (options_.assume_yes) {
    // With a limit of 3, the first three calls for a key retry and the fourth gives up. A stop
    // request gives up at once.
    if (auto_retries_ >= options_.max_auto_retries || shell::App().StopRequested) {
      std::fprintf(err_, "%s\n", shell::kCancelButton);
      std::fflush(err_);
      dialog.NoButClick();
      return false;
    }
    ++auto_retries_;
    dialog.YesButClick();  // switches server when the "other server" box applies
    std::fprintf(err_, "%s\n", dialog.YesButHint().c_str());
    std::fflush(err_);
    return true;
  }
  // The prompt shows the countdown; Enter or "y" retries, "n" gives up, "s" switches server.
  int shown = -1;
  while (!dialog.Closed()) {
    // With the timer on, the prompt is rewritten only when the number changes, not on each 200 ms
    // pass. With it off, it is rewritten on every pass, so it comes back after an answer that was
    // not understood.
    if (dialog.Countdown() != shown || !dialog.TimerEnabled()) {
      shown = dialog.Countdown();
      std::string caption = dialog.YesButCaption();
      // The ampersand marks a button's shortcut key in a window and means nothing here.
      caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
      std::string prompt = "\r\x1b[K" + caption + " [Enter/y]  " + shell::kCancelButton + " [n]";
      if (dialog.SelServerVisible()) prompt += "  " + dialog.SelServerCaption() + " [s]";
      prompt += " ";
      std::fputs(prompt.c_str(), err_);
      std::fflush(err_);
    }
    // A stop (Ctrl-C) answers the prompt: the transfer is given up.
    if (shell::App().StopRequested) {
      dialog.NoButClick();
      break;
    }
    bool eof = false;
    // The short wait while the timer runs lets the loop come back to Poll and notice a stop
    // request.
    std::optional<std::string> answer = reader_(dialog.TimerEnabled() ? 200 : -1, &eof);
    if (answer) {
      if (answer->empty() || IsYes(*answer)) {
        dialog.YesButClick();
      } else if (*answer == "s" && dialog.SelServerVisible()) {
        dialog.SelServerClick();
      } else if (*answer == "n") {
        dialog.NoButClick();
      }
    } else if (eof) {
      // Nobody can answer: let the countdown decide, or give up when it is off.
      if (!dialog.TimerEnabled()) {
        dialog.NoButClick();
      } else {
        // Stands in for the wait that reading gives, as input at its end would otherwise make the
        // loop spin.
        platform::SleepMs(200);
      }
    }
    // Runs after every kind of answer, and the loop ends only once the dialog reports itself
    // closed.
    dialog.Poll();
  }
  std::fputc('\n', err_);
  std::fflush(err_);
  DrawProgress();
  return dialog.ModalResult() == shell::RetryDialog::Result::kYes;
}

// There is no folder picker on a terminal, so callers get no choice.
std::optional<std::string> LauncherTerminalUi::SelectFolder(const std::string&) {
  return std::nullopt;
}

}  // namespace cli
