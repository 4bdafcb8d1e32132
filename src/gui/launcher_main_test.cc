/*
 * Opens the launcher's real windows through the WindowTest fixture and checks their layout, idle
 * state, stop confirmation, play and link buttons, first activation, dragging and shape. Settings
 * files are written before Open, because creating the main window reads them. Where a test must
 * not do the core's real work, it passes LauncherOperations whose lambdas count calls or wait in
 * locals of the test. AnswerBox is called ahead of the click that opens a modal box, since that
 * click returns only once the box is closed.
 */
#include "gui/launcher_main.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <string>
#include <vector>

#include "art/picture_button.h"
#include "gui/back_form.h"
#include "gui/core_operations.h"
#include "gui/gradient_progress_bar.h"
#include "gui/gui_test_util.h"
#include "gui/transparent_rich_edit.h"
#include "platform/dispatcher.h"
#include "platform/path.h"
#include "shell/messages.h"

namespace gui::testing {
namespace {

TEST_F(WindowTest, ControlsHaveTheirBounds) {
  Open();
  struct Case {
    const char* name;
    QRect bounds;
  };
  const Case cases[] = {
      {"TxtBackIm", {775, 434, 452, 304}},  {"Log", {775, 441, 459, 286}},
      {"Progr", {855, 747, 292, 8}},        {"Image1", {855, 747, 292, 8}},
      {"VerLab", {853, 745, 296, 20}},      {"OnlineStat", {272, 83, 94, 34}},
      {"PlayBtn", {581, 427, 173, 166}},    {"RefreshKlanBut", {220, 401, 128, 155}},
      {"RegBtn", {228, 568, 109, 32}},      {"ForumBtn", {228, 608, 109, 32}},
      {"CheckBut", {229, 650, 109, 32}},    {"RBut", {229, 692, 109, 32}},
      {"StopBut", {229, 734, 109, 32}},     {"HandBut", {1088, 182, 16, 16}},
      {"MinimizeBtn", {1108, 176, 41, 29}}, {"CloseBtn", {1149, 176, 41, 29}},
  };
  for (const Case& c : cases) {
    // The object names are what ties this table to the widgets, and the search stops at direct
    // children, so a control moved into a nested container fails here even if it looks the same on
    // screen.
    auto* widget = Main().findChild<QWidget*>(c.name, Qt::FindDirectChildrenOnly);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.bounds) << c.name;
  }
  EXPECT_EQ(Main().size(), QSize(1306, 820));
  EXPECT_EQ(windows_->BackForm()->size(), QSize(1306, 820));
  EXPECT_EQ(Main().pos(), QPoint(0, 0));
  EXPECT_EQ(Main().windowTitle(), QString("Updater"));
  EXPECT_EQ(windows_->BackForm()->windowTitle(), QString("Nalvo Launcher"));
  // The status line lies over the progress bar and its overlay.
  EXPECT_TRUE(Main().VerLab()->geometry().contains(Main().Progr()->geometry()));
}

TEST_F(WindowTest, StartsIdleWithStopHiddenAndWelcomeLine) {
  Open();
  // Nothing has been shown yet, so isVisible would be false for every control. isHidden tells a
  // control that was hidden on purpose from one that merely waits for its window.
  EXPECT_TRUE(Main().StopBut()->isHidden());
  for (PictureButton* b : {Main().PlayBtn(), Main().RBut(), Main().CheckBut(), Main().CloseBtn(),
                           Main().RefreshKlanBut(), Main().RegBtn(), Main().ForumBtn()}) {
    EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  }
  EXPECT_EQ(Main().Log()->toPlainText().toStdString(), "Добро пожаловать на сервер Nalvo!");
  EXPECT_EQ(Main().Progr()->Position(), 0);
  EXPECT_EQ(Main().Progr()->Maximum(), 1);
  // Hints: shown ones as tool tips, hidden ones kept but not shown.
  EXPECT_EQ(Main().RefreshKlanBut()->toolTip(), QString("Принудительно обновить значки кланов"));
  EXPECT_EQ(Main().RBut()->Hint(), QString("Обновить..."));
  EXPECT_TRUE(Main().RBut()->toolTip().isEmpty());
  EXPECT_FALSE(Main().CheckBut()->Hint().isEmpty());
  EXPECT_TRUE(Main().CheckBut()->toolTip().isEmpty());
  EXPECT_EQ(Main().HandBut()->toolTip(), QString("Ручное обновление"));
}

// Records the order in which buttons change their enabled state.
class EnabledOrder : public QObject {
 public:
  std::vector<std::string> names;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends EnabledChange only when the state really changes, so setting a button to the state
    // it already has leaves no entry. Returning false below lets the button still receive the
    // event and repaint.
    if (event->type() == QEvent::EnabledChange)
      names.push_back(watched->objectName().toStdString());
    return false;
  }
};

TEST_F(WindowTest, SetControlsEnabledTurnsTheActionButtonsInOrder) {
  // With this setting the manual-install button takes part, which is why HandBut is among the
  // expected names.
  WriteSettings("HandInstall=1");
  Open();
  EnabledOrder order;
  // The recorder watches all the picture buttons, not just the expected ones, so an extra button
  // being switched would show up as a surplus name.
  for (QWidget* w : Main().findChildren<PictureButton*>()) w->installEventFilter(&order);
  const std::vector<std::string> expected = {"PlayBtn",        "CloseBtn", "RBut",
                                             "RefreshKlanBut", "CheckBut", "HandBut"};
  // Disabling comes first because the buttons start enabled; starting with true would change
  // nothing and record an empty list. The same order is expected in both directions.
  for (bool enabled : {false, true}) {
    order.names.clear();
    // Through the ui port, as the core calls it.
    shell::SetControlsEnabled(enabled);
    EXPECT_EQ(order.names, expected);
    for (const std::string& name : expected) {
      EXPECT_EQ(Main().findChild<QWidget*>(name.c_str())->isEnabled(), enabled) << name;
    }
    // The other buttons keep their state.
    for (PictureButton* other :
         {Main().RegBtn(), Main().ForumBtn(), Main().MinimizeBtn(), Main().StopBut()}) {
      EXPECT_TRUE(other->isEnabled()) << other->objectName().toStdString();
    }
  }
}

TEST_F(WindowTest, StatusLineShowsTheVersions) {
  struct Case {
    const char* options;
    const char* status;
  };
  // Without a Version entry the update number falls back to 1; with Version=57 it is shown as 57.
  // The launcher's own number stays 3 in both cases.
  for (const Case& c : {Case{"", "Версии: лаунчер - 3, обновление - 1"},
                        Case{"Version=57", "Версии: лаунчер - 3, обновление - 57"}}) {
    WriteSettings(c.options);
    Open();
    EXPECT_EQ(Main().VerLab()->text().toStdString(), c.status) << c.options;
    // The hint holds the unformatted pattern, while the label's text is replaced by each status
    // message.
    EXPECT_EQ(Main().VerLabHint().toStdString(), "Версии: лаунчер - %s, обновление - %d");
    shell::SetStatusText("Обработка 5%");
    EXPECT_EQ(Main().VerLab()->text().toStdString(), "Обработка 5%");
    // The windows are destroyed before the next case writes its settings, so that the next Open
    // creates new ones which read them.
    windows_.reset();
    Reset();
  }
}

TEST_F(WindowTest, StopConfirmationAnsweredCancelLeavesTheOperationRunning) {
  // The operation waits, pumping events, until it is asked to stop or told to finish.
  bool finish = false;
  bool stopped = false;
  bool ran_to_end = false;
  LauncherOperations ops;
  ops.update = [&] {
    shell::SetStopVisible(true);
    // This loop runs inside the click on RBut. Pumping events here is what lets the single-shot
    // timer below fire and the Stop button respond while the operation is still in progress.
    while (!shell::App().StopRequested && !finish) {
      platform::PumpAndWait(std::chrono::milliseconds(1));
    }
    stopped = shell::App().StopRequested;
    ran_to_end = true;
  };
  Open(ops);
  std::string asked;
  bool running_after_cancel = false;
  // Queued before the operation starts, so it runs from the pump inside ops.update. By then
  // SetStopVisible(true) has been called, which the first expectation confirms.
  QTimer::singleShot(0, qApp, [&] {
    EXPECT_FALSE(Main().StopBut()->isHidden());
    AnswerBox("Отмена", &asked);
    Main().StopBut()->click();  // returns when the box was answered
    // Sampled between the two answers: after the refusal neither flag may be set. Checking only at
    // the end would miss a stop caused by the first box, since the second one stops the operation
    // anyway.
    running_after_cancel = !ran_to_end && !shell::App().StopRequested;
    // Then a stop confirmed with OK ends it.
    AnswerBox("OK");
    Main().StopBut()->click();
  });
  // Returns after the update has ended, so the checks below see the final state. The lambda shows
  // the Stop button but does not hide it; hiding it again is the launcher's part.
  Main().RBut()->click();
  EXPECT_EQ(asked, "Вы действительно хотите остановить текущую операцию?");
  EXPECT_TRUE(running_after_cancel);
  EXPECT_TRUE(ran_to_end);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(Main().StopBut()->isHidden());
  EXPECT_TRUE(Main().RBut()->isEnabled());
}

TEST_F(WindowTest, LinksAndPlay) {
  int reg = 0, forum = 0, play = 0;
  LauncherOperations ops;
  ops.open_register = [&] { ++reg; };
  ops.open_forum = [&] { ++forum; };
  ops.play = [&] { ++play; };
  MakeClientFolder();
  Open(ops);
  ShowWithoutAutoUpdate();
  // Sends a press and a release to the middle of the button, so the button's own mouse handling is
  // exercised along with the handler behind it.
  QTest::mouseClick(Main().RegBtn(), Qt::LeftButton);
  QTest::mouseClick(Main().ForumBtn(), Qt::LeftButton);
  EXPECT_EQ(reg, 1);
  EXPECT_EQ(forum, 1);
  EXPECT_EQ(terminations_, 0);  // the links leave the launcher running
  QTest::mouseClick(Main().PlayBtn(), Qt::LeftButton);
  EXPECT_EQ(play, 1);
  EXPECT_EQ(terminations_, 1);  // the launcher ends after starting the game
  EXPECT_TRUE(shell::App().AppClosing);
}

TEST_F(WindowTest, PlayWithoutTheGameClientSaysSoAndEnds) {
  MakeClientFolder();
  // Uses the real core operations instead of counters, because the message about the absent client
  // comes from them. The client folder made above holds no elementclient.exe.
  Open(CoreOperations());
  ShowWithoutAutoUpdate();
  std::string seen;
  AnswerBox("OK", &seen);
  QTest::mouseClick(Main().PlayBtn(), Qt::LeftButton);
  EXPECT_EQ(seen, "elementclient.exe не найден!");
  EXPECT_EQ(terminations_, 1);
  EXPECT_TRUE(shell::App().AppClosing);
}

TEST_F(WindowTest, FirstActivationArmsTheAutomaticUpdate) {
  MakeClientFolder();
  int updates = 0;
  LauncherOperations ops;
  ops.update = [&] { ++updates; };
  Open(ops);
  windows_->Show();
  // Activation arrives as an event after Show, so a few rounds of the event loop are needed before
  // the timer can be found armed.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(Main().Timer1()->isActive());
  EXPECT_EQ(Main().Timer1()->interval(), 500);
  EXPECT_TRUE(Main().isVisible());
  EXPECT_EQ(Main().mapTo(windows_->BackForm(), QPoint(0, 0)), QPoint(0, 0));
  // The timer's tick: the leftover of a self-update goes, then the update run starts.
  const std::string old_launcher = std::string(platform::LauncherFileName()) + ".old";
  dir_.WriteFile(old_launcher, "old");
  // Calls the tick directly instead of waiting out the 500 ms. The tick also stops the timer, so
  // the update is started once and not every half second.
  Main().Logic().Timer1Timer();
  EXPECT_FALSE(Main().Timer1()->isActive());
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + old_launcher));
}

// Sends a mouse event with a global position to `widget`.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
  // Worked out anew for each event, because the window may have moved since the last one and the
  // same global point then has another local position.
  QPoint local = widget->mapFromGlobal(global);
  // Follows Qt's convention: a move has no causing button, and the held ones are passed in
  // `buttons`, which the drag code tests.
  Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST_F(WindowTest, DraggingMovesBackdropAndMainWindowTogether) {
  MakeClientFolder();
  Open();
  ShowWithoutAutoUpdate();
  TBackForm* back = windows_->BackForm();
  struct Case {
    const char* what;
    QWidget* target;
  };
  // By the status area, the status line, and the backdrop itself.
  for (const Case& c : {Case{"OnlineStat", Main().OnlineStat()}, Case{"VerLab", Main().VerLab()},
                        Case{"backdrop", back}}) {
    const QPoint start_pos = back->pos();
    const QPoint grab = c.target->mapToGlobal(QPoint(5, 5));
    SendMouse(c.target, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    SendMouse(c.target, QEvent::MouseMove, grab + QPoint(30, 20), Qt::LeftButton);
    SendMouse(c.target, QEvent::MouseMove, grab + QPoint(40, 25), Qt::LeftButton);
    // Both moves are measured from the press, in global coordinates: offsets (30, 20) and then
    // (40, 25) leave the window at (40, 25). Adding the offsets up would give (70, 45).
    EXPECT_EQ(back->pos(), start_pos + QPoint(40, 25)) << c.what;
    // A move without the left button does not drag.
    SendMouse(c.target, QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton);
    EXPECT_EQ(back->pos(), start_pos + QPoint(40, 25)) << c.what;
    SendMouse(c.target, QEvent::MouseButtonRelease, grab + QPoint(90, 90), Qt::NoButton);
    // The main window is a child of the backdrop, so its position is relative and stays at the
    // origin while the pair moves on the screen.
    EXPECT_EQ(Main().pos(), QPoint(0, 0)) << c.what;
  }
}

TEST_F(WindowTest, APressOnTheBareMainWindowReachesTheBackdrop) {
  MakeClientFolder();
  Open();
  ShowWithoutAutoUpdate();
  TBackForm* back = windows_->BackForm();
  const QPoint start_pos = back->pos();
  // (500, 300) is sky: no control of the main window covers it.
  const QPoint grab = Main().mapToGlobal(QPoint(500, 300));
  ASSERT_EQ(Main().childAt(500, 300), nullptr);
  // The main window leaves this press unhandled, so Qt passes it to the parent, the backdrop,
  // which records the origin. The move is then sent to the backdrop itself.
  QTest::mousePress(&Main(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
  SendMouse(back, QEvent::MouseMove, grab + QPoint(-12, 7), Qt::LeftButton);
  EXPECT_EQ(back->pos(), start_pos + QPoint(-12, 7));
}

TEST_F(WindowTest, FullyTransparentPixelsAreNotPartOfTheWindow) {
  Open();
  TBackForm* back = windows_->BackForm();
  const QRegion input = back->InputRegion();
  ASSERT_EQ(qAlpha(back->Img().pixel(0, 0)), 0);
  EXPECT_FALSE(input.contains(QPoint(0, 0)));
  // Still inside the 1306 by 820 picture, so it is the transparency of the pixel that excludes
  // this point, not the window's edge.
  EXPECT_FALSE(input.contains(QPoint(1300, 10)));
  EXPECT_TRUE(input.contains(QPoint(500, 300)));
  // Every control lies on a visible part of the backdrop.
  for (QWidget* child : Main().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect r = child->geometry();
    // QRect's right and bottom are the last pixels inside: CloseBtn at (1149, 176) sized 41 by 29
    // has its bottom right corner at (1189, 204). The corners can therefore be read from the
    // picture directly.
    for (QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
      EXPECT_GT(qAlpha(back->Img().pixel(corner)), 0)
          << child->objectName().toStdString() << " reaches outside the backdrop";
    }
  }
}

TEST_F(WindowTest, MinimiseAndSecondCopyRestore) {
  MakeClientFolder();
  Open();
  ShowWithoutAutoUpdate();
  TBackForm* back = windows_->BackForm();
  Main().MinimizeBtn()->click();
  EXPECT_TRUE(back->windowState() & Qt::WindowMinimized);
  // The arguments are flash and restore, in the order main.cc passes them from a second copy's
  // request.
  back->ActivateFromSecondCopy(true, true);
  EXPECT_FALSE(back->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(back->isVisible());
  EXPECT_TRUE(Main().isVisible());
}

}  // namespace
}  // namespace gui::testing
