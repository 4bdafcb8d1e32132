#include "gui/error_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "gui/gui_test_util.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/settings.h"

namespace gui::testing {
namespace {

// The retry button's caption while `seconds` remain.
std::string CountdownCaption(int seconds) {
  return "&" + std::string(shell::kRetryHint) + " (" + std::to_string(seconds) + ")";
}

class ErrorFormTest : public WindowTest {
 protected:
  // The settings go first, because Open writes a one-server default when none exist. `current`
  // counts from 1 as in launcher.ini, while CurrentServerIndex counts from 0. The clock holds
  // `this`; the base class's Reset replaces it when the test ends.
  void OpenWithServers(int servers, int current = 1) {
    WriteSettings("", servers, current);
    Open();
    shell::ErrorForm().SetClock([this] { return now_; });
  }

  TErrorForm& Form() { return *windows_->ErrorForm(); }

  // Moves the controlled clock and lets the dialog see it.
  void Advance(uint64_t ms) {
    // The clock moves before the poll, since the model works out the ticks due from it.
    now_ += ms;
    Form().PollModel();
  }

  // In milliseconds: Advance(1000) takes one second off the caption.
  uint64_t now_ = 5'000'000;
};

TEST_F(ErrorFormTest, CountdownCaptionAndAutomaticRetryOnTheNextServer) {
  OpenWithServers(2);
  EXPECT_EQ(Form().windowTitle(), QString("Error"));
  EXPECT_EQ(Form().size(), QSize(471, 243));
  std::vector<std::string> captions;
  bool sel_visible = false, other_visible = false;
  std::string sel_caption, label;
  WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &Form());
    sel_visible = Form().SelServer()->isVisible();
    other_visible = Form().OtherServCheck()->isVisible();
    sel_caption = Form().SelServer()->text().toStdString();
    label = Form().ErrorLabel()->text().toStdString();
    captions.push_back(Form().YesBut()->text().toStdString());
    Advance(1000);
    captions.push_back(Form().YesBut()->text().toStdString());
    Advance(13000);
    captions.push_back(Form().YesBut()->text().toStdString());
    Advance(1000);  // the last second: the dialog closes by itself
  });
  const bool retry = shell::ShowDownloadError("Ошибка загрузки файла version.ini");
  EXPECT_TRUE(retry);
  EXPECT_EQ(captions, (std::vector<std::string>{CountdownCaption(shell::kRetryCountdown),
                                                CountdownCaption(shell::kRetryCountdown - 1),
                                                CountdownCaption(1)}));
  EXPECT_TRUE(sel_visible);
  EXPECT_TRUE(other_visible);
  EXPECT_EQ(sel_caption, "S1");
  EXPECT_EQ(label,
            "Ошибка загрузки файла version.ini\n\nВозможно работу лаунчера блокирует ваш "
            "антивирус/файервол или отсутствует соединение с интернетом\n\nПопробуйте выбрать "
            "другой сервер обновлений");
  EXPECT_FALSE(Form().isVisible());
  // The countdown switched to the other server once.
  EXPECT_TRUE(shell::Servers().ServerChanged);
  EXPECT_EQ(shell::Servers().CurrentServerIndex, 1);
  EXPECT_EQ(shell::Servers().UpdateServerUrl, "http://s2/");
}

TEST_F(ErrorFormTest, OneServerHidesTheServerChoice) {
  OpenWithServers(1);
  // Both start as true, the opposite of what is expected, so the test fails if the action never
  // runs.
  bool sel_visible = true, other_visible = true;
  WhenModal([&](QWidget*) {
    sel_visible = Form().SelServer()->isVisible();
    other_visible = Form().OtherServCheck()->isVisible();
    Form().YesBut()->click();
  });
  EXPECT_TRUE(shell::ShowDownloadError("x"));
  EXPECT_FALSE(sel_visible);
  EXPECT_FALSE(other_visible);
  EXPECT_FALSE(shell::Servers().ServerChanged);
  // With a single server the retry has nowhere to move, so the index stays at 0.
  EXPECT_EQ(shell::Servers().CurrentServerIndex, 0);
}

TEST_F(ErrorFormTest, CancelEscapeAndCloseGiveUp) {
  OpenWithServers(1);
  struct Case {
    const char* how;
    std::function<void(TErrorForm&)> act;
  };
  // Escape and the close box both end in reject(), which answers No like the button. The cases
  // share one dialog, so each pass also shows that it opens again after a refusal.
  const Case cases[] = {
      {"cancel button", [](TErrorForm& f) { f.NoBut()->click(); }},
      {"escape", [](TErrorForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"close box", [](TErrorForm& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    WhenModal([&](QWidget*) { c.act(Form()); });
    EXPECT_FALSE(shell::ShowDownloadError("x")) << c.how;
    EXPECT_FALSE(Form().isVisible()) << c.how;
  }
  EXPECT_EQ(Form().NoBut()->text(), QString("&Отмена"));
}

TEST_F(ErrorFormTest, UntickingTheAutomaticRetryStopsTheCountdown) {
  OpenWithServers(1);
  std::vector<std::string> captions;
  bool still_open = false;
  WhenModal([&](QWidget*) {
    Advance(3000);
    captions.push_back(Form().YesBut()->text().toStdString());
    Form().TimeoutCheck()->click();  // untick
    captions.push_back(Form().YesBut()->text().toStdString());
    Advance(60000);
    still_open = Form().isVisible();
    Form().TimeoutCheck()->click();  // tick again: starts afresh
    captions.push_back(Form().YesBut()->text().toStdString());
    Form().YesBut()->click();
  });
  EXPECT_TRUE(shell::ShowDownloadError("x"));
  EXPECT_EQ(captions,
            (std::vector<std::string>{CountdownCaption(shell::kRetryCountdown - 3), "&Повторить",
                                      CountdownCaption(shell::kRetryCountdown)}));
  EXPECT_TRUE(still_open);
}

TEST_F(ErrorFormTest, ServerButtonSwitchesAndTheDialogStaysOpen) {
  OpenWithServers(3, 3);
  std::vector<std::string> names;
  WhenModal([&](QWidget*) {
    Advance(4000);
    Form().SelServer()->click();
    names.push_back(Form().SelServer()->text().toStdString());
    names.push_back(Form().YesBut()->text().toStdString());  // countdown restarted
    Form().OtherServCheck()->click();                        // untick: retry keeps the server
    Form().YesBut()->click();
  });
  EXPECT_TRUE(shell::ShowDownloadError("x"));
  EXPECT_EQ(names, (std::vector<std::string>{"S1", CountdownCaption(shell::kRetryCountdown)}));
  EXPECT_EQ(shell::Servers().CurrentServerIndex, 0);
  EXPECT_TRUE(shell::Servers().ServerChanged);
  EXPECT_EQ(shell::ReadIniInteger(shell::kUpdateServers, "CurrentServer", 0), 1);
}

}  // namespace
}  // namespace gui::testing
