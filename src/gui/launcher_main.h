#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/drag_origin.h"
#include "gui/launcher_operations.h"
#include "window/launcher_main_logic.h"

class QLabel;
class QTimer;

namespace gui {

class GradientProgressBar;
class PictureButton;
class QtUi;
class TErrorForm;
class TTransparentRichEdit;

// Texts of the main window.
using window::kAskGuildIcons;
using window::kAskStop;
using window::kAutoUpdateDelayMs;
using window::kGuildIconsHint;
using window::kHandInstallHint;
using window::kMainCaption;
using window::kStatusInitial;
using window::kUpdateHint;

// The main window: picture buttons, the log panel, the progress bar with its status line. It lies
// over the backdrop (TBackForm), which is its parent and the top-level window; its own background
// is see-through, so the backdrop shows wherever no control covers it, and mouse presses there
// fall through to the backdrop, which drags the window.
//
// Its creation installs the ui port and sets up the program-wide state; every long operation
// starts from one of its buttons on the main thread. What the buttons do is the shared
// window::LauncherMainLogic's; this class draws, and wires its controls' events to it.
class TLauncherMain : public QWidget, private window::MainWindowView {
  Q_OBJECT

 public:
  // `launcher_dir` is the launcher's folder (LauncherDir); `drag` is shared with the backdrop.
  TLauncherMain(LauncherOperations operations, std::string launcher_dir, DragOrigin* drag,
                QWidget* parent);
  ~TLauncherMain() override;

  // False when the creation handler found no update server: the message has been shown and the
  // window has asked to end the program.
  bool Created() const { return logic_.Created(); }

  // The retry dialog, created after this window.
  void AttachErrorForm(TErrorForm* form);
  QtUi& Ui() { return *ui_; }

  // The window's behaviour: its buttons, timer and first activation are wired to it (the
  // backdrop's first activation, the closing of the windows and tests call it directly).
  window::LauncherMainLogic& Logic() { return logic_; }

  // Controls (for the ui port, the screenshot and tests).
  QLabel* TxtBackIm() const { return TxtBackIm_; }
  TTransparentRichEdit* Log() const { return Log_; }
  GradientProgressBar* Progr() const { return Progr_; }
  QLabel* Image1() const { return Image1_; }
  QLabel* VerLab() const { return VerLab_; }
  QWidget* OnlineStat() const { return OnlineStat_; }
  PictureButton* PlayBtn() const { return PlayBtn_; }
  PictureButton* RefreshKlanBut() const { return RefreshKlanBut_; }
  PictureButton* RegBtn() const { return RegBtn_; }
  PictureButton* ForumBtn() const { return ForumBtn_; }
  PictureButton* CheckBut() const { return CheckBut_; }
  PictureButton* RBut() const { return RBut_; }
  PictureButton* StopBut() const { return StopBut_; }
  PictureButton* HandBut() const { return HandBut_; }
  PictureButton* MinimizeBtn() const { return MinimizeBtn_; }
  PictureButton* CloseBtn() const { return CloseBtn_; }
  QTimer* Timer1() const { return Timer1_; }
  // The status label's hint: the template of the version line (never shown).
  QString VerLabHint() const;

 signals:
  // The program is to end (close button, play, missing client folder, no update server).
  void TerminateRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  PictureButton* ButtonOf(window::Button button) const;

  // window::MainWindowView
  void SetButtonEnabled(window::Button button, bool enabled) override;
  void SetButtonVisible(window::Button button, bool visible) override;
  void StartTimer1() override;
  void StopTimer1() override;
  void Minimize() override;
  void Terminate() override;
  void FormMouseDown(const QPoint& global);
  void t(const QPoint& global, Qt::MouseButtons buttons);
  void LogChange();  // keeps the last line in view

  window::LauncherMainLogic logic_;
  DragOrigin* drag_;
  std::unique_ptr<QtUi> ui_;

  QLabel* TxtBackIm_ = nullptr;
  TTransparentRichEdit* Log_ = nullptr;
  GradientProgressBar* Progr_ = nullptr;
  QLabel* Image1_ = nullptr;
  QLabel* VerLab_ = nullptr;
  QWidget* OnlineStat_ = nullptr;
  PictureButton* PlayBtn_ = nullptr;
  PictureButton* RefreshKlanBut_ = nullptr;
  PictureButton* RegBtn_ = nullptr;
  PictureButton* ForumBtn_ = nullptr;
  PictureButton* CheckBut_ = nullptr;
  PictureButton* RBut_ = nullptr;
  PictureButton* StopBut_ = nullptr;
  PictureButton* HandBut_ = nullptr;
  PictureButton* MinimizeBtn_ = nullptr;
  PictureButton* CloseBtn_ = nullptr;
  QTimer* Timer1_ = nullptr;
};

}  // namespace gui
