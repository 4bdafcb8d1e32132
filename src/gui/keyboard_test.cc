// The window from the keyboard: Tab and Shift+Tab through the picture buttons with their focused
// face, Space, Enter and Return press the focused one, Escape answers dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <string>
#include <vector>

#include "art/picture_button.h"
#include "gui/gui_test_util.h"
#include "gui/launcher_windows.h"
#include "gui/transparent_rich_edit.h"
#include "shell/messages.h"

namespace gui::testing {
namespace {

class KeyboardTest : public WindowTest {
 protected:
  // The window shown and active, as after start-up.
  void OpenActive(LauncherOperations ops = {}) {
    MakeClientFolder();
    Open(std::move(ops));
    ShowWithoutAutoUpdate();
    QWidget* top = Main().window();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // Sends one key to whatever has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = Main().window();
    QTest::keyClick(target, key, modifiers);
    QApplication::processEvents();
  }
  std::string Focused() const {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName().toStdString() : std::string("(none)");
  }
};

TEST_F(KeyboardTest, TabAndShiftTabGoThroughTheButtonsWithTheirFocusedFace) {
  OpenActive();
  // The visible buttons in the window's order; the log panel takes no Tab stop.
  const std::vector<std::string> order = {"PlayBtn",  "RefreshKlanBut", "RegBtn",      "ForumBtn",
                                          "CheckBut", "RBut",           "MinimizeBtn", "CloseBtn"};
  Main().PlayBtn()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  std::vector<std::string> forward = {Focused()};
  for (size_t i = 1; i < order.size() + 1; ++i) {
    Key(Qt::Key_Tab);
    forward.push_back(Focused());
  }
  std::vector<std::string> expected = order;
  expected.push_back(order.front());  // round again
  EXPECT_EQ(forward, expected);

  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(), order.back());
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(), order[order.size() - 2]);

  // The focused button shows its focused face; the others their up face.
  PictureButton* check = Main().CheckBut();
  check->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  const QImage focused = check->CurrentFace();
  Main().RBut()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_NE(check->CurrentFace(), focused);
  EXPECT_EQ(Main().RBut()->CurrentFace().size(), Main().RBut()->size());
}

TEST_F(KeyboardTest, SpaceEnterAndReturnPressTheFocusedButton) {
  int opened = 0;
  LauncherOperations ops;
  ops.open_forum = [&] { ++opened; };
  OpenActive(ops);
  Main().ForumBtn()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_EQ(Focused(), "ForumBtn");
  Key(Qt::Key_Return);
  EXPECT_EQ(opened, 1);
  Key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(opened, 2);
  Key(Qt::Key_Space);
  EXPECT_EQ(opened, 3);
  // Other keys press nothing.
  Key(Qt::Key_A);
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(opened, 3);
}

TEST_F(KeyboardTest, EscapeAnswersTheConfirmationWithCancel) {
  bool refreshed = false;
  LauncherOperations ops;
  ops.refresh_guild_icons = [&] { refreshed = true; };
  OpenActive(ops);
  std::string asked;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    asked = box->text().toStdString();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  Main().RefreshKlanBut()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  Key(Qt::Key_Return);
  EXPECT_FALSE(asked.empty());
  EXPECT_FALSE(refreshed);  // Escape is Cancel
}

TEST_F(KeyboardTest, EscapeClosesTheRetryDialogAsGivingUp) {
  OpenActive();
  WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_FALSE(shell::ShowDownloadError("Ошибка загрузки файла a.dat\r\nДиск заполнен"));
}

}  // namespace
}  // namespace gui::testing
