/*
 * Calls the shell functions (Confirm, ShowMessage, SetProgress and the like) with a Qt window open
 * and checks what its boxes and controls then show or answer. Each test calls Open first. A box is
 * modal and blocks its caller, so the code that answers it is set up before the call that raises
 * it.
 */
#include "gui/qt_ui.h"

#include <gtest/gtest.h>

#include <QMessageBox>

#include "art/picture_button.h"
#include "gui/gradient_progress_bar.h"
#include "gui/gui_test_util.h"
#include "shell/messages.h"

namespace gui::testing {
namespace {

TEST_F(WindowTest, ConfirmationsAnswerOkCancelAndYesNo) {
  Open();
  struct Case {
    shell::ConfirmButtons buttons;
    const char* press;
    bool answer;
  };
  const Case cases[] = {{shell::ConfirmButtons::kOkCancel, "OK", true},
                        {shell::ConfirmButtons::kOkCancel, "Отмена", false},
                        {shell::ConfirmButtons::kYesNo, "Да", true},
                        {shell::ConfirmButtons::kYesNo, "Нет", false}};
  for (const Case& c : cases) {
    std::string seen;
    AnswerBox(c.press, &seen);
    // The text goes in with a Windows line end and is expected in the box with a plain newline.
    EXPECT_EQ(shell::Confirm("Закройте игру\r\nперед началом", c.buttons), c.answer) << c.press;
    EXPECT_EQ(seen, "Закройте игру\nперед началом");
  }
}

TEST_F(WindowTest, MessageBoxesShowTheirTextAndCaption) {
  Open();
  std::string caption;
  WhenModal([&](QWidget* modal) {
    caption = modal->windowTitle().toStdString();
    BoxButton(modal, "OK")->click();
  });
  // No caption is passed here, so the box is expected to carry the launcher's own; ShowWarning
  // below passes one.
  shell::ShowMessage("Сообщение");
  EXPECT_EQ(caption, "Ardeven Launcher");
  WhenModal([&](QWidget* modal) {
    caption = modal->windowTitle().toStdString();
    static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  Main().Ui().ShowWarning("Приложение уже запущено. Нельзя запустить вторую копию.", "Внимание!");
  EXPECT_EQ(caption, "Внимание!");
}

TEST_F(WindowTest, PortDrivesProgressAndStopButton) {
  Open();
  // Three quarters of the 292 pixel bar: 292 * 3 / 4 = 219.
  shell::SetProgress(int64_t{3} << 32, int64_t{4} << 32);  // beyond 32 bits: scaled
  EXPECT_EQ(Main().Progr()->FilledWidth(), 292 * 3 / 4);
  shell::SetProgress(5, 0);  // an empty total does not divide by zero
  EXPECT_EQ(Main().Progr()->FilledWidth(), 0);
  shell::SetStopVisible(true);
  // Visible and enabled are separate states: the button has to stay shown while it is disabled.
  shell::SetStopEnabled(false);
  EXPECT_FALSE(Main().StopBut()->isHidden());
  EXPECT_FALSE(Main().StopBut()->isEnabled());
  shell::SetStopVisible(false);
  EXPECT_TRUE(Main().StopBut()->isHidden());
  shell::SetTaskbarProgress(shell::TaskbarState::kError, 1, 2);
  EXPECT_EQ(Main().Ui().TaskbarState(), shell::TaskbarState::kError);
}

}  // namespace
}  // namespace gui::testing
