#pragma once

#include <windows.h>

#include <string>

namespace shell {
class RetryDialog;
}

namespace gui_win {

// The retry dialog: a fixed-size modal dialog box that draws a shell::RetryDialog model and
// forwards the user's actions to it. The model keeps the countdown on its own clock; the dialog
// polls it and closes when the model says it is closed.
class TErrorForm {
 public:
  explicit TErrorForm(HWND owner);
  ~TErrorForm();
  TErrorForm(const TErrorForm&) = delete;
  TErrorForm& operator=(const TErrorForm&) = delete;

  // Shows the dialog modally over `model` (already prepared) until the model is closed; true
  // when it was closed with the result Yes. The launcher's other windows are disabled meanwhile.
  bool Run(shell::RetryDialog& model);

  // Runs the countdown ticks that are due by the model's clock and redraws (the dialog's timer
  // calls it; tests call it after moving a controlled clock).
  void PollModel();

  HWND Hwnd() const { return hwnd_; }
  HWND ErrorLabel() const { return ErrorLabel_; }
  HWND SelServer() const { return SelServer_; }
  HWND TimeoutCheck() const { return TimeoutCheck_; }
  HWND OtherServCheck() const { return OtherServCheck_; }
  HWND YesBut() const { return YesBut_; }
  HWND NoBut() const { return NoBut_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Refresh();  // the controls from the model
  void CentreLabel(const std::wstring& text);
  void AfterEvent();  // redraw, re-arm the timer
  void ArmTimer();

  HWND owner_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  shell::RetryDialog* model_ = nullptr;
  HWND ErrorLabel_ = nullptr;
  HWND SelServer_ = nullptr;
  HWND TimeoutCheck_ = nullptr;
  HWND OtherServCheck_ = nullptr;
  HWND YesBut_ = nullptr;
  HWND NoBut_ = nullptr;
};

}  // namespace gui_win
