/*
 * Carries the core's output to the main window and its questions to modal dialogs. Log, status,
 * progress and button calls go straight to the controls of main_, while the dialog calls block
 * until the user answers and return the result. Text is converted from UTF-8 on the way in, and a
 * chosen folder is converted back on the way out.
 */
#include "gui/qt_ui.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "art/picture_button.h"
#include "gui/error_form.h"
#include "gui/gradient_progress_bar.h"
#include "gui/launcher_main.h"
#include "gui/qt_strings.h"
#include "gui/transparent_rich_edit.h"
#include "platform/path.h"
#include "shell/shell_texts.h"

namespace gui {

// The main window is only borrowed and is used by nearly all calls, so it must outlive this
// object.
QtUi::QtUi(TLauncherMain* main) : main_(main) {}

QWidget* QtUi::DialogParent() const {
  // Boxes belong to the launcher's window once it is on screen.
  QWidget* top = main_->window();
  // Without a visible window the box gets no parent and stands as a window of its own.
  return top->isVisible() ? top : nullptr;
}

void QtUi::AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) {
  main_->Log()->AppendFragment(text, colour, style, new_line);
}

bool QtUi::HasStatusLabel() const { return main_->VerLab() != nullptr; }

void QtUi::SetStatusText(const std::string& text) { main_->VerLab()->setText(Utf8(text)); }

void QtUi::SetStatusVisible(bool visible) { main_->VerLab()->setVisible(visible); }

void QtUi::SetProgress(int32_t position, int32_t maximum) {
  main_->Progr()->SetProgress(position, maximum);
}

// The position and maximum are dropped; only the state is kept for TaskbarState().
void QtUi::SetTaskbarProgress(shell::TaskbarState state, int32_t, int32_t) {
  taskbar_state_ = state;
}

void QtUi::SetStopVisible(bool visible) { main_->StopBut()->setVisible(visible); }

void QtUi::SetStopEnabled(bool enabled) { main_->StopBut()->setEnabled(enabled); }

void QtUi::SetControlsEnabled(bool enabled) { main_->Logic().SetControlsEnabled(enabled); }

// True only when the confirming button was clicked. Escape or closing the box counts as the other
// button, so it gives false.
bool QtUi::Confirm(const std::string& text, shell::ConfirmButtons buttons) {
  QMessageBox box(QMessageBox::Question, Utf8(kConfirmCaption), DisplayText(text),
                  QMessageBox::NoButton, DialogParent());
  box.setObjectName("ConfirmBox");
  QPushButton* yes;
  if (buttons == shell::ConfirmButtons::kYesNo) {
    yes = box.addButton(Utf8(shell::kYesButton), QMessageBox::YesRole);
    box.setEscapeButton(box.addButton(Utf8(shell::kNoButton), QMessageBox::NoRole));
  } else {
    yes = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setEscapeButton(box.addButton(Utf8(shell::kCancelButton), QMessageBox::RejectRole));
  }
  yes->setObjectName("YesButton");
  // Enter confirms, while Escape refuses through the escape button set above.
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

void QtUi::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Utf8(kApplicationTitle), DisplayText(text), QMessageBox::Ok,
                  DialogParent());
  box.setObjectName("MessageBox");
  box.exec();
}

void QtUi::ShowWarning(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, Utf8(caption), DisplayText(text), QMessageBox::Ok,
                  DialogParent());
  box.setObjectName("WarningBox");
  box.exec();
}

bool QtUi::ShowRetryDialog(shell::RetryDialog& dialog) {
  // The form is attached separately through SetErrorForm. Until then the answer is false, with no
  // dialog shown.
  if (error_form_ == nullptr) return false;
  return error_form_->Run(dialog);
}

// Gives nullopt when the dialog is cancelled or nothing is selected. The path goes through
// NativePath on the way in and ProgramPath on the way out, so callers deal in the program's form
// alone.
std::optional<std::string> QtUi::SelectFolder(const std::string& initial) {
  QFileDialog dialog(DialogParent(), Utf8(kDirSelectCaption));
  dialog.setObjectName("DirSelect");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog, so that its labels can be ours.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::FileName, Utf8(kDirSelectPrompt));
  dialog.setLabelText(QFileDialog::LookIn, Utf8(kDirSelectFolders));
  dialog.setLabelText(QFileDialog::Accept, Utf8(kDirSelectOk));
  dialog.setLabelText(QFileDialog::Reject, Utf8(kDirSelectCancel));
  // An empty start folder leaves the dialog at the directory Qt picks.
  if (!initial.empty()) dialog.setDirectory(Utf8(platform::NativePath(initial)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return platform::ProgramPath(ToUtf8(dialog.selectedFiles().front()));
}

// A free function, since main.cc hands it to the single-copy guard before the launcher's windows,
// and so a QtUi, exist. That is also why the box has no parent.
void ShowTopmostWarning(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, Utf8(caption), DisplayText(text), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace gui
