/*
 * Tests the main window's behaviour without a real window. A fake view keeps the state of each
 * button and a log of the changes, a recording ui supplies the answers to questions and keeps the
 * texts, and launcher.ini is written to a temporary folder. Most tests fill in a few operations,
 * create the logic, click buttons by id and compare what the view and the application state hold.
 * The logic reads process-wide state, so the fixture resets it before and after each test.
 */
#include "window/launcher_main_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pck/engine_state.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/server_list.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/update_state.h"

namespace window {
namespace {

// Records what the behaviour did to the controls, in order.
class FakeView : public MainWindowView {
 public:
  // The starting state has every button enabled and visible but two: the stop button and the
  // manual-install button stay hidden until something shows them.
  FakeView() {
    enabled.fill(true);
    visible.fill(true);
    visible[static_cast<std::size_t>(Button::kStop)] = false;
    visible[static_cast<std::size_t>(Button::kHand)] = false;
  }
  // Logs the layout name with "+" or "-", as in "PlayBtn+", so a test can compare the order of the
  // calls as well as the final state.
  void SetButtonEnabled(Button button, bool on) override {
    enabled[static_cast<std::size_t>(button)] = on;
    calls.push_back(std::string(LayoutOf(button).name) + (on ? "+" : "-"));
  }
  void SetButtonVisible(Button button, bool on) override {
    visible[static_cast<std::size_t>(button)] = on;
    calls.push_back(std::string(LayoutOf(button).name) + (on ? " shown" : " hidden"));
  }
  void StartTimer1() override {
    timer1 = true;
    // Counts starts apart from the running flag, so a second start is noticed even though timer1
    // would look the same.
    ++timer1_starts;
  }
  void StopTimer1() override { timer1 = false; }
  void Minimize() override { ++minimized; }
  void Terminate() override { ++terminations; }

  bool Enabled(Button b) const { return enabled[static_cast<std::size_t>(b)]; }
  bool Visible(Button b) const { return visible[static_cast<std::size_t>(b)]; }

  // Both arrays are indexed by the numeric value of Button, so each id must be below kButtonCount.
  std::array<bool, kButtonCount> enabled{};
  std::array<bool, kButtonCount> visible{};
  std::vector<std::string> calls;
  bool timer1 = false;
  int timer1_starts = 0, minimized = 0, terminations = 0;
};

class LauncherMainLogicTest : public ::testing::Test {
 protected:
  LauncherMainLogicTest() {
    shell::ResetAppState();
    shell::ResetServers();
  }
  ~LauncherMainLogicTest() override {
    pck::ResetEngineState();  // keys, protection and the last table read
    shell::ResetAppState();
    shell::ResetServers();
    update::ResetUpdateState();  // the start-up steps fill the archive templates
  }

  // Numbers the hosts from 1: two servers give ServerCount=2 with UpdateServerHost_1 and
  // UpdateServerHost_2. Zero servers give the section with no hosts.
  void WriteSettings(const std::string& options, int servers = 1) {
    std::string ini = "[Options]\r\n" + options + "\r\n[UpdateServers]\r\n";
    ini += "ServerCount=" + std::to_string(servers) + "\r\n";
    for (int n = 1; n <= servers; ++n) {
      ini += "UpdateServerHost_" + std::to_string(n) + "=http://s" + std::to_string(n) + "/\r\n";
    }
    dir_.WriteFile("launcher.ini", ini);
  }

  // The main window's behaviour over `ops`, created (one server unless written before).
  LauncherMainLogic& Create(LauncherOperations ops = {}) {
    // A launcher.ini that is already there is kept, so a test with its own settings must write
    // them before calling this.
    if (!platform::FileExists(dir_.Child("launcher.ini"))) WriteSettings("");
    logic_ = std::make_unique<LauncherMainLogic>(std::move(ops), dir_.ProgramDir(), view_);
    logic_->FormCreate();
    // Drops the calls made during creation, such as the one that sets the manual-install button;
    // the button states they left are kept.
    view_.calls.clear();
    return *logic_;
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  FakeView view_;
  // Declared after view_, to which it holds a reference, so it is destroyed first.
  std::unique_ptr<LauncherMainLogic> logic_;
};

TEST_F(LauncherMainLogicTest, SetControlsEnabledTurnsOnlyTheActionButtonsInTheirOrder) {
  Create();
  // Off comes first, then on; the order of the buttons must be the same both ways.
  for (bool on : {false, true}) {
    view_.calls.clear();
    logic_->SetControlsEnabled(on);
    const char* s = on ? "+" : "-";
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{std::string("PlayBtn") + s, std::string("CloseBtn") + s,
                                        std::string("RBut") + s, std::string("RefreshKlanBut") + s,
                                        std::string("CheckBut") + s, std::string("HandBut") + s}));
  }
  // The links, the minimise and the stop button keep their state.
  logic_->SetControlsEnabled(false);
  for (Button b : {Button::kReg, Button::kForum, Button::kMinimize, Button::kStop}) {
    EXPECT_TRUE(view_.Enabled(b)) << LayoutOf(b).name;
  }
}

// Only the value 1 shows the button; 2 does not count as "on".
TEST_F(LauncherMainLogicTest, CreationShowsTheManualInstallButtonOnlyWithHandInstallOne) {
  struct Case {
    const char* options;
    bool visible;
  };
  for (const Case& c : {Case{"", false}, Case{"HandInstall=0", false}, Case{"HandInstall=2", false},
                        Case{"HandInstall=1", true}}) {
    shell::ResetAppState();
    shell::ResetServers();
    // A fresh view is needed for each case, because the visibility set by one case would otherwise
    // carry over to the next.
    view_ = FakeView();
    WriteSettings(c.options);
    Create();
    EXPECT_TRUE(logic_->Created());
    EXPECT_EQ(view_.Visible(Button::kHand), c.visible) << c.options;
    // Enabling the buttons never shows it.
    logic_->SetControlsEnabled(false);
    // Enabled and visible are separate states: the button is enabled along with the other action
    // buttons even while it is hidden.
    logic_->SetControlsEnabled(true);
    EXPECT_EQ(view_.Visible(Button::kHand), c.visible) << c.options;
  }
  // Fragments pile up over the four cases, so the front one is the first line written by the first
  // creation.
  EXPECT_EQ(ui_.fragments.front().text, "Добро пожаловать на сервер Nalvo!");
}

TEST_F(LauncherMainLogicTest, CreationWithoutUpdateServerEndsTheProgram) {
  dir_.WriteFile("launcher.ini", "[Options]\r\n");
  // Made by hand instead of through Create, which drops the result of FormCreate that this test
  // needs.
  LauncherMainLogic logic({}, dir_.ProgramDir(), view_);
  EXPECT_FALSE(logic.FormCreate());
  EXPECT_FALSE(logic.Created());
  EXPECT_EQ(view_.terminations, 1);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"Сервера обновлений не найдены"});
  EXPECT_TRUE(ui_.fragments.empty());  // not even the welcome line
}

TEST_F(LauncherMainLogicTest, UpdateButtonRunsTheUpdateInTheBusyState) {
  LauncherOperations ops;
  // Starts as true so that the check below also fails if the update never ran.
  bool stop_seen = true;
  std::vector<bool> enabled_during;
  ops.update = [&] {
    stop_seen = shell::App().StopRequested;
    // Taken while the operation runs: two action buttons, then the registration link, which stays
    // enabled during an update.
    enabled_during = {view_.Enabled(Button::kPlay), view_.Enabled(Button::kR),
                      view_.Enabled(Button::kReg)};
    view_.SetButtonVisible(Button::kStop, true);  // as the update run does through the ui port
  };
  Create(ops);
  // Left over from an earlier stop; if it were kept, the new run would start with a stop already
  // requested.
  shell::App().StopRequested = true;
  logic_->Click(Button::kR);
  EXPECT_FALSE(stop_seen);  // cleared before the run
  EXPECT_EQ(enabled_during, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(view_.Enabled(Button::kPlay));
  EXPECT_TRUE(view_.Enabled(Button::kR));
  // The operation left the button shown, so it is the click handler that hides it afterwards.
  EXPECT_FALSE(view_.Visible(Button::kStop));
}

// The same failure goes through three buttons, because only the update handler restores the
// controls itself; for the check and the manual install that is left to the error path of
// RunOperation.
TEST_F(LauncherMainLogicTest, AnOperationThatFailsLeavesTheWindowIdleAndSaysWhyInRed) {
  for (Button button : {Button::kR, Button::kCheck, Button::kHand}) {
    LauncherOperations ops;
    // Uses logic_ through `this` at the time of the click, so it can be written before Create puts
    // the new object there.
    auto fail = [this] {
      // The operation sets the busy state itself, as the check and install handlers do not.
      // Without this the buttons would be enabled anyway and the test would prove nothing.
      logic_->SetControlsEnabled(false);
      view_.SetButtonVisible(Button::kStop, true);
      throw std::runtime_error("сбой");
    };
    ops.update = ops.check = ops.hand_install = fail;
    Create(ops);
    ui_.fragments.clear();
    logic_->Click(button);
    EXPECT_TRUE(view_.Enabled(Button::kPlay)) << LayoutOf(button).name;
    EXPECT_TRUE(view_.Enabled(Button::kCheck)) << LayoutOf(button).name;
    EXPECT_FALSE(view_.Visible(Button::kStop)) << LayoutOf(button).name;
    // Must stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(ui_.fragments.empty());
    EXPECT_EQ(ui_.fragments.back().text, "сбой");
    EXPECT_EQ(ui_.fragments.back().colour, shell::kRed);
  }
}

TEST_F(LauncherMainLogicTest, StopButtonOnlyAsksForAStop) {
  Create();
  // Answers are used in order: the first click is refused, the second confirmed.
  ui_.confirm_answers = {false, true};
  logic_->Click(Button::kStop);
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].text, "Вы действительно хотите остановить текущую операцию?");
  EXPECT_EQ(ui_.questions[0].buttons, shell::ConfirmButtons::kOkCancel);
  EXPECT_FALSE(shell::App().StopRequested);
  logic_->Click(Button::kStop);
  EXPECT_TRUE(shell::App().StopRequested);
  // Nothing else: the running operation hides the button when it ends.
  EXPECT_TRUE(view_.calls.empty());
}

TEST_F(LauncherMainLogicTest, GuildIconRefreshAsksFirstAndRunsWithoutStopButton) {
  int runs = 0;
  std::vector<bool> enabled_during;
  LauncherOperations ops;
  ops.refresh_guild_icons = [&] {
    ++runs;
    enabled_during.push_back(view_.Enabled(Button::kR));
    // This status text must not stay: the handler shows the version line once the operation has
    // ended.
    shell::SetStatusText("значок");
  };
  WriteSettings("Version=9");
  Create(ops);
  ui_.confirm_answers = {false, true};
  logic_->Click(Button::kRefreshKlan);
  EXPECT_EQ(ui_.questions.back().text, "Обновить значки кланов?");
  EXPECT_EQ(runs, 0);
  // A refusal comes before the busy state, so no button is touched.
  EXPECT_TRUE(view_.calls.empty());

  shell::App().StopRequested = true;  // left from an earlier operation
  logic_->Click(Button::kRefreshKlan);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(shell::App().StopRequested);
  // A single entry, from the one run that was confirmed, with the update button disabled at that
  // time.
  EXPECT_EQ(enabled_during, std::vector<bool>{false});
  EXPECT_TRUE(view_.Enabled(Button::kR));
  // Unlike the update, this handler never touches the stop button, so it keeps the hidden state it
  // started with.
  EXPECT_FALSE(view_.Visible(Button::kStop));
  EXPECT_EQ(ui_.status_texts.back(), "Версии: лаунчер - 3, обновление - 9");
}

TEST_F(LauncherMainLogicTest, LinksKeepTheLauncherPlayAndCloseEndIt) {
  int reg = 0, forum = 0, play = 0;
  LauncherOperations ops;
  ops.open_register = [&] { ++reg; };
  ops.open_forum = [&] { ++forum; };
  ops.play = [&] { ++play; };
  Create(ops);
  logic_->Click(Button::kReg);
  logic_->Click(Button::kForum);
  logic_->Click(Button::kMinimize);
  EXPECT_EQ(reg, 1);
  EXPECT_EQ(forum, 1);
  EXPECT_EQ(view_.minimized, 1);
  EXPECT_EQ(view_.terminations, 0);
  logic_->Click(Button::kPlay);
  EXPECT_EQ(play, 1);
  // The program ends after the play operation returns, whatever that operation did.
  EXPECT_EQ(view_.terminations, 1);
  // Play ends the program without setting AppClosing; only the close button below sets it.
  EXPECT_FALSE(shell::App().AppClosing);
  logic_->Click(Button::kClose);
  // The fake only counts, so the second request to end adds to the one from play.
  EXPECT_EQ(view_.terminations, 2);
  EXPECT_TRUE(shell::App().AppClosing);
}

// The temporary folder has no element folder, so the activation ends the program with a message
// and never starts the timer that leads to the update.
TEST_F(LauncherMainLogicTest, FirstActivationWithoutClientFolderEndsBeforeAnyRequest) {
  int updates = 0;
  LauncherOperations ops;
  ops.update = [&] { ++updates; };
  Create(ops);
  logic_->FormActivate();
  EXPECT_EQ(view_.terminations, 1);
  EXPECT_EQ(view_.timer1_starts, 0);
  EXPECT_EQ(ui_.messages.back(),
            "Папка element не найдена!\r\nВозможно вы установили лаунчер не в ту папку");
  EXPECT_EQ(updates, 0);
}

TEST_F(LauncherMainLogicTest, FirstActivationArmsTheAutomaticUpdateOnce) {
  // Writing any file below element creates the folder the activation looks for.
  dir_.WriteFile("element/readme.txt", "client");
  int updates = 0;
  LauncherOperations ops;
  ops.update = [&] { ++updates; };
  Create(ops);
  logic_->FormActivate();
  logic_->FormActivate();  // later activations do nothing
  EXPECT_EQ(view_.timer1_starts, 1);
  EXPECT_TRUE(view_.timer1);
  // Activation only arms the timer. The fake has no clock, so the tick has to be called by hand
  // below.
  EXPECT_EQ(updates, 0);
  // The timer's tick: the leftover of a self-update goes, then the update run starts.
  const std::string old_launcher = std::string(platform::LauncherFileName()) + ".old";
  dir_.WriteFile(old_launcher, "old");
  logic_->Timer1Timer();
  // The handler stops the timer before the update, so a long run cannot be started again by
  // another tick.
  EXPECT_FALSE(view_.timer1);
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(platform::FileExists(dir_.Child(old_launcher)));
  EXPECT_EQ(view_.terminations, 0);
}

}  // namespace
}  // namespace window
