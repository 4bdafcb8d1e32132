#include "gui/error_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "art/fonts.h"
#include "gui/qt_strings.h"
#include "shell/retry_dialog.h"
#include "window/guarded.h"
#include "window/layout.h"

namespace gui {

using window::Guarded;
namespace {

// How often the dialog looks at the model at least, so that a clock that jumps is noticed soon.
constexpr int kMaxPollMs = 250;

}  // namespace

TErrorForm::TErrorForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ErrorForm");
  setWindowTitle(QString::fromUtf8(shell::kRetryCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(window::kRetryWidth, window::kRetryHeight);
  setFont(TahomaFont(11));
  setModal(true);

  ErrorLabel_ = new QLabel(this);
  ErrorLabel_->setObjectName("ErrorLabel");
  ErrorLabel_->setGeometry(Rect(window::kErrorLabel));
  ErrorLabel_->setAlignment(Qt::AlignCenter);
  ErrorLabel_->setWordWrap(true);

  TimeoutCheck_ = new QCheckBox(Utf8(shell::TimeoutCheckCaption()), this);
  TimeoutCheck_->setObjectName("TimeoutCheck");
  TimeoutCheck_->setGeometry(Rect(window::kTimeoutCheck));
  TimeoutCheck_->setChecked(true);

  OtherServCheck_ = new QCheckBox(Utf8(shell::kOtherServCheckCaption), this);
  OtherServCheck_->setObjectName("OtherServCheck");
  OtherServCheck_->setGeometry(Rect(window::kOtherServCheck));
  OtherServCheck_->setChecked(true);
  OtherServCheck_->hide();

  SelServer_ = new QPushButton(this);
  SelServer_->setObjectName("SelServer");
  SelServer_->setGeometry(Rect(window::kSelServer));
  SelServer_->setFlat(true);
  SelServer_->setAutoDefault(false);
  SelServer_->setCursor(Qt::PointingHandCursor);
  SelServer_->hide();

  YesBut_ = new QPushButton(this);
  YesBut_->setObjectName("YesBut");
  YesBut_->setGeometry(Rect(window::kYesBut));
  YesBut_->setDefault(true);

  NoBut_ = new QPushButton(Utf8(shell::kCancelCaption), this);
  NoBut_->setObjectName("NoBut");
  NoBut_->setGeometry(Rect(window::kNoBut));
  NoBut_->setAutoDefault(false);

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName("Timer1");
  Timer1_->setSingleShot(true);
  connect(Timer1_, &QTimer::timeout, this, &TErrorForm::PollModel);

  auto forward = [this](auto action) {
    return [this, action] {
      if (model_ == nullptr) return;
      Guarded([&] { action(*model_); });
      AfterEvent();
    };
  };
  connect(YesBut_, &QPushButton::clicked, this,
          forward([](shell::RetryDialog& m) { m.YesButClick(); }));
  connect(NoBut_, &QPushButton::clicked, this,
          forward([](shell::RetryDialog& m) { m.NoButClick(); }));
  connect(SelServer_, &QPushButton::clicked, this,
          forward([](shell::RetryDialog& m) { m.SelServerClick(); }));
  // A click on either box sets its tick and starts the countdown again.
  connect(TimeoutCheck_, &QCheckBox::clicked, this, [this, forward](bool checked) {
    forward([checked](shell::RetryDialog& m) { m.SetTimeoutChecked(checked); })();
  });
  connect(OtherServCheck_, &QCheckBox::clicked, this, [this, forward](bool checked) {
    forward([checked](shell::RetryDialog& m) { m.SetOtherServChecked(checked); })();
  });
}

// The model must outlive this call, since only a pointer to it is kept. A model that is already
// closed skips the dialog, and its stored result is returned.
bool TErrorForm::Run(shell::RetryDialog& model) {
  model_ = &model;
  Refresh();
  bool yes = false;
  if (!model.Closed()) {
    CentreOnScreen();
    ArmTimer();
    exec();
  }
  Timer1_->stop();
  // The answer comes from the model rather than from exec, so it is right on both paths. The
  // pointer is cleared afterwards, which turns late events into no-ops.
  yes = model.ModalResult() == shell::RetryDialog::Result::kYes;
  model_ = nullptr;
  return yes;
}

void TErrorForm::CentreOnScreen() {
  QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TErrorForm::PollModel() {
  if (model_ == nullptr) return;
  Guarded([&] { model_->Poll(); });
  AfterEvent();
}

void TErrorForm::reject() {
  // Escape and the close button arrive here and count as a click on No, unless the model has
  // already closed. AfterEvent normally hides the dialog through done; the visibility check below
  // ends it if it is still open.
  if (model_ != nullptr && !model_->Closed()) {
    Guarded([&] { model_->NoButClick(); });
  }
  AfterEvent();
  if (isVisible()) QDialog::reject();
}

void TErrorForm::Refresh() {
  // Requires a model: callers check or set model_ first.
  const shell::RetryDialog& m = *model_;
  ErrorLabel_->setText(DisplayText(m.ErrorLabel()));
  SelServer_->setText(Utf8(m.SelServerCaption()));
  SelServer_->setVisible(m.SelServerVisible());
  OtherServCheck_->setVisible(m.OtherServVisible());
  // setChecked does not emit clicked, so copying the ticks back cannot reach the model as a user's
  // click and restart the countdown.
  TimeoutCheck_->setChecked(m.TimeoutChecked());
  OtherServCheck_->setChecked(m.OtherServChecked());
  YesBut_->setText(Utf8(m.YesButCaption()));
}

void TErrorForm::AfterEvent() {
  if (model_ == nullptr) {
    Timer1_->stop();
    return;
  }
  Refresh();
  // A closed model ends the exec loop through done. The visibility check avoids finishing a dialog
  // that is not showing.
  if (model_->Closed()) {
    Timer1_->stop();
    if (isVisible())
      done(model_->ModalResult() == shell::RetryDialog::Result::kYes ? Accepted : Rejected);
    return;
  }
  ArmTimer();
}

void TErrorForm::ArmTimer() {
  int64_t wait = model_->MsUntilNextTick();
  // A negative wait means no tick is due, so the timer stays off until another event arms it.
  if (wait < 0) {
    Timer1_->stop();
    return;
  }
  // A wait of 1000 ms is cut to 250 and one of 40 stays 40; clamping before the cast also keeps a
  // large 64-bit value within int.
  Timer1_->start(static_cast<int>(std::clamp<int64_t>(wait, 0, kMaxPollMs)));
}

}  // namespace gui
