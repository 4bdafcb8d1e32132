#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace shell {
class RetryDialog;
}

namespace gui {

// The retry dialog: draws a shell::RetryDialog model and forwards the user's actions to it. The
// model keeps the countdown on its own clock; the dialog polls it and closes when the model says
// it is closed.
class TErrorForm : public QDialog {
  Q_OBJECT

 public:
  explicit TErrorForm(QWidget* parent);

  // Shows the dialog modally over `model` (already prepared) until the model is closed; true
  // when it was closed with the result Yes.
  bool Run(shell::RetryDialog& model);

  // Runs the countdown ticks that are due by the model's clock and redraws (the dialog's timer
  // calls it; tests call it after moving a controlled clock).
  void PollModel();

  QLabel* ErrorLabel() const { return ErrorLabel_; }
  QPushButton* SelServer() const { return SelServer_; }
  QCheckBox* TimeoutCheck() const { return TimeoutCheck_; }
  QCheckBox* OtherServCheck() const { return OtherServCheck_; }
  QPushButton* YesBut() const { return YesBut_; }
  QPushButton* NoBut() const { return NoBut_; }

 public slots:
  void reject() override;  // Escape and the close box: No

 private:
  void Refresh();     // the widgets from the model
  void AfterEvent();  // redraw, close when the model closed, re-arm the timer
  void ArmTimer();
  void CentreOnScreen();

  shell::RetryDialog* model_ = nullptr;
  QLabel* ErrorLabel_;
  QPushButton* SelServer_;
  QCheckBox* TimeoutCheck_;
  QCheckBox* OtherServCheck_;
  QPushButton* YesBut_;
  QPushButton* NoBut_;
  QTimer* Timer1_;
};

}  // namespace gui
