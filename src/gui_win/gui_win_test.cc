#include <gtest/gtest.h>
#include <windows.h>

#include <richedit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_win/back_form.h"
#include "gui_win/dark_box.h"
#include "gui_win/error_form.h"
#include "gui_win/launcher_main.h"
#include "gui_win/launcher_windows.h"
#include "gui_win/win_text.h"
#include "gui_win/win_ui.h"
#include "pck/engine_state.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/single_copy.h"
#include "testing/temp_dir.h"
#include "update/update_state.h"

namespace gui_win {
namespace {

// Pumps messages until `done` or a generous limit; false when the limit came first.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // The condition is tested before the limit, so one that already holds returns true without a
  // single message being pumped.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    PumpMessages();
    // PumpMessages returns at once when the queue is empty, so the pause keeps this wait from
    // spinning at full speed.
    Sleep(1);
  }
  return true;
}

// Whether a control is shown (while its window may still be hidden).
bool Shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// A launcher folder with its settings and the launcher's windows over it.
class WinWindowTest : public ::testing::Test {
 protected:
  WinWindowTest() { Reset(); }
  ~WinWindowTest() override {
    // The windows go first: their destructor takes the ui port away, so the resets that follow do
    // not reach windows about to be destroyed.
    windows_.reset();
    Reset();
  }

  static void Reset() {
    shell::ResetAppState();
    shell::ResetServers();
    update::ResetUpdateState();  // the start-up steps fill the archive templates
    pck::ResetEngineState();     // and turn the protection records on
    shell::ErrorForm().SetClock({});
    shell::ErrorForm().SetTimeoutChecked(true);
    shell::ErrorForm().SetOtherServChecked(true);
  }

  // The options text goes in as raw lines under its section, so several need their own line
  // breaks. Servers are numbered from 1: a count of 2 yields the names S1 and S2.
  void WriteSettings(const std::string& options, int servers = 1) {
    std::string ini = "[Options]\r\n" + options + "\r\n[UpdateServers]\r\n";
    ini += "ServerCount=" + std::to_string(servers) + "\r\n";
    for (int n = 1; n <= servers; ++n) {
      ini += "UpdateServerHost_" + std::to_string(n) + "=http://s" + std::to_string(n) + "/\r\n";
      ini += "UpdateServerName_" + std::to_string(n) + "=S" + std::to_string(n) + "\r\n";
    }
    dir_.WriteFile("launcher.ini", ini);
    // Tells Open not to replace these settings with its default ones.
    written_ = true;
  }

  LauncherWindows& Open(window::LauncherOperations ops = {}) {
    if (!written_) WriteSettings("");
    // The terminate callback only counts. The default one would post a quit message, which would
    // stay in the queue and cut later pumping short.
    windows_ = std::make_unique<LauncherWindows>(std::move(ops), dir_.ProgramDir(),
                                                 [this] { ++terminations_; });
    // Boxes are answered by the test, never by a user.
    windows_->Ui().SetMessageBox(
        [this](HWND, const std::wstring& text, const std::wstring&, UINT flags) {
          boxes_.push_back(Utf8(text));
          // Answers are used up from the front, and yes is assumed when none are left. With
          // {false, true} the first OK/Cancel box gets Cancel and the second gets OK. A box with
          // only an OK button uses up an answer too.
          const bool yes = answers_.empty() ? true : answers_.front();
          if (!answers_.empty()) answers_.erase(answers_.begin());
          // The low four bits of the flags hold the button set; masking keeps icon and modality
          // flags out of the comparison.
          if ((flags & 0xF) == MB_OKCANCEL) return yes ? IDOK : IDCANCEL;
          return IDOK;
        });
    return *windows_;
  }

  TLauncherMain& Main() { return windows_->LauncherMain(); }
  HWND ButtonHwnd(window::Button id) { return Main().Button(id).Hwnd(); }
  // The messages are sent, not posted, so the button's handler has finished when this returns. The
  // point (2, 2) is in client coordinates, just inside the button's corner.
  void Press(window::Button id) {
    SendMessageW(ButtonHwnd(id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(ButtonHwnd(id), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }

  testing_util::TempDir dir_;
  bool written_ = false;
  std::unique_ptr<LauncherWindows> windows_;
  int terminations_ = 0;
  std::vector<std::string> boxes_;
  std::vector<bool> answers_;
};

TEST_F(WinWindowTest, WindowsAndControlsHaveTheirBoundsTitlesAndLayers) {
  Open();
  ASSERT_TRUE(windows_->Created());
  HWND main = Main().Hwnd();
  HWND back = windows_->BackForm().Hwnd();
  for (const window::ButtonLayout& layout : window::kButtons) {
    RECT r;
    GetWindowRect(ButtonHwnd(layout.id), &r);
    // A null source window means screen coordinates. The rectangle is converted as two points into
    // the main window's client area, which is what the layout table is relative to.
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(window::Bounds(r.left, r.top, r.right - r.left, r.bottom - r.top), layout.bounds)
        << layout.name;
    EXPECT_EQ(GetParent(ButtonHwnd(layout.id)), main) << layout.name;
  }
  RECT log;
  GetWindowRect(Main().Log().Hwnd(), &log);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&log), 2);
  EXPECT_EQ(window::Bounds(log.left, log.top, log.right - log.left, log.bottom - log.top),
            window::kLog);
  wchar_t cls[64] = {};
  GetClassNameW(Main().Log().Hwnd(), cls, 64);
  // Window class names are not case sensitive, hence the comparison that ignores case.
  EXPECT_EQ(lstrcmpiW(cls, MSFTEDIT_CLASS), 0) << Utf8(cls);
  EXPECT_TRUE(GetWindowLongW(Main().Log().Hwnd(), GWL_STYLE) & ES_READONLY);

  for (HWND w : {main, back}) {
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 1306);
    EXPECT_EQ(r.bottom, 820);
    EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED);
    // WS_CAPTION is made of two style bits, so this fails if either is set; a plain border would
    // count as well.
    EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & WS_CAPTION);
  }
  EXPECT_EQ(WindowText(main), L"Updater");
  EXPECT_EQ(WindowText(back), L"Nalvo Launcher");
  // Ownership keeps the main window above the backdrop and makes Windows hide it when the backdrop
  // is minimised.
  EXPECT_EQ(GetWindow(main, GW_OWNER), back);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(main, &key, &alpha, &flags));
  // Pixels of exactly this colour are not drawn, so the backdrop shows through there. Painting
  // that uses the colour for anything else would leave holes.
  EXPECT_EQ(key, RGB(72, 71, 70));
  EXPECT_TRUE(flags & LWA_COLORKEY);
  // The start-up state: the welcome line, the version line, stop and manual install hidden.
  EXPECT_EQ(Main().Log().Text(), L"Добро пожаловать на сервер Nalvo!");
  // No Version option was written, and the update number shown is then 1; the status line test
  // sets 57 and expects that instead.
  EXPECT_EQ(Main().StatusText(), "Версии: лаунчер - 3, обновление - 1");
  EXPECT_FALSE(Shown(ButtonHwnd(window::Button::kStop)));
  EXPECT_FALSE(Shown(ButtonHwnd(window::Button::kHand)));
  EXPECT_EQ(Main().Button(window::Button::kCheck).Hint(), "v3Kx9Tq");
}

TEST_F(WinWindowTest, ShownBackdropShowsTheMainWindowOnItAndArmsTheAutomaticUpdate) {
  dir_.WriteFile("element/readme.txt", "client");
  int updates = 0;
  window::LauncherOperations ops;
  ops.update = [&] { ++updates; };
  Open(ops);
  windows_->Show();
  // Show only shows the backdrop. The main window follows from the backdrop's activation, so
  // messages are pumped until it is visible.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Main().Hwnd()) != FALSE; }));
  RECT m, b;
  GetWindowRect(Main().Hwnd(), &m);
  GetWindowRect(windows_->BackForm().Hwnd(), &b);
  EXPECT_EQ(m.left, b.left);
  EXPECT_EQ(m.top, b.top);
  // The first activation arms the automatic update, which then runs once by itself.
  ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
  // With the timer off after the first run, the update is not started by it again.
  EXPECT_FALSE(Main().Timer1Active());
  EXPECT_EQ(terminations_, 0);
}

TEST_F(WinWindowTest, ButtonsFollowTheSharedRulesAndTheStopButton) {
  // This option is what makes the manual install button appear; with the default settings it stays
  // hidden.
  WriteSettings("HandInstall=1");
  std::vector<bool> enabled_during;
  bool stop_during = false;
  window::LauncherOperations ops;
  // Runs in the middle of the operation, the only moment at which the busy state of the buttons
  // can be observed.
  ops.update = [&] {
    for (window::Button b :
         {window::Button::kPlay, window::Button::kClose, window::Button::kR,
          window::Button::kRefreshKlan, window::Button::kCheck, window::Button::kHand,
          window::Button::kReg, window::Button::kForum, window::Button::kMinimize}) {
      enabled_during.push_back(IsWindowEnabled(ButtonHwnd(b)) != FALSE);
    }
    shell::SetStopVisible(true);
    stop_during = Shown(ButtonHwnd(window::Button::kStop));
  };
  Open(ops);
  EXPECT_TRUE(Shown(ButtonHwnd(window::Button::kHand)));
  Press(window::Button::kR);
  // The values follow the order of the list above: the first six buttons are disabled while the
  // operation runs, and registration, forum and minimise stay usable. Exactly nine entries also
  // show that the operation ran once, and to its end, inside Press.
  EXPECT_EQ(enabled_during,
            (std::vector<bool>{false, false, false, false, false, false, true, true, true}));
  EXPECT_TRUE(stop_during);
  // Idle again: enabled, stop hidden.
  for (window::Button b : window::kActionButtons) EXPECT_TRUE(IsWindowEnabled(ButtonHwnd(b)));
  EXPECT_FALSE(IsWindowVisible(ButtonHwnd(window::Button::kStop)));

  // The stop button asks, and a stop answered with Cancel changes nothing.
  shell::SetStopVisible(true);
  answers_ = {false, true};
  Press(window::Button::kStop);
  EXPECT_FALSE(shell::App().StopRequested);
  Press(window::Button::kStop);
  EXPECT_TRUE(shell::App().StopRequested);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0], "Вы действительно хотите остановить текущую операцию?");
  // A disabled button does not click.
  shell::SetStopEnabled(false);
  // SendMessage reaches a disabled window too, since Windows holds back only real mouse and
  // keyboard input. The button's own handling therefore has to refuse the click, and no third box
  // may appear.
  Press(window::Button::kStop);
  EXPECT_EQ(boxes_.size(), 2u);
  // The close button ends the program.
  Press(window::Button::kClose);
  EXPECT_EQ(terminations_, 1);
  EXPECT_TRUE(shell::App().AppClosing);
}

TEST_F(WinWindowTest, ColouredLogFragmentsReachTheRichEditCentredAndScrolled) {
  Open();
  // The last argument decides whether the text starts a new line: the first and third messages do,
  // while the second continues the line of the first.
  shell::LogMessage("Проверка обновлений...", shell::kLightOrange, shell::kPlain, true);
  shell::LogMessage("готово", shell::kGreen, shell::kPlain, false);
  shell::LogMessage("ошибка", shell::kRed, shell::kPlain, true);
  RichLog& log = Main().Log();
  // Text added afterwards at the insertion point without colour of its own is white.
  SendMessageW(log.Hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"x"));
  const std::wstring text = log.Text();
  // The rich edit control marks a line break with a single carriage return. Positions found in
  // this string therefore match the control's character positions, which the colour checks below
  // rely on.
  const std::wstring expected =
      L"Добро пожаловать на сервер Nalvo!\rПроверка обновлений...готово\rошибкаx";
  ASSERT_EQ(text, expected);
  const int orange = static_cast<int>(text.find(L"Проверка"));
  const int green = static_cast<int>(text.find(L"готово"));
  const int red = static_cast<int>(text.find(L"ошибка"));
  EXPECT_EQ(log.ColourAt(0), RGB(255, 205, 70));  // the welcome line, amber
  EXPECT_EQ(log.ColourAt(orange), RGB(255, 220, 178));
  // Offset 5 is the last letter of the six-letter word, so the colour has to cover the fragment to
  // its end.
  EXPECT_EQ(log.ColourAt(green + 5), RGB(130, 211, 64));
  EXPECT_EQ(log.ColourAt(red), RGB(237, 83, 52));
  EXPECT_EQ(log.AlignmentAt(red), PFA_CENTER);
  EXPECT_EQ(log.ColourAt(static_cast<int>(text.size()) - 1), RGB(255, 255, 255));
  // After many lines the last one is in view.
  for (int i = 0; i < 60; ++i) shell::LogMessage("строка", shell::kWhite, shell::kPlain, true);
  // The log now has 63 lines. A first visible line beyond 30 is possible only if the view has
  // scrolled down from the top.
  EXPECT_GT(SendMessageW(log.Hwnd(), EM_GETFIRSTVISIBLELINE, 0, 0), 30);
}

// A key pressed and released on the focused window, through the launcher's message pump.
void Key(WPARAM key) {
  HWND focus = GetFocus();
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  PumpMessages();
}

// Shift held (as GetKeyState sees it) while `fn` runs.
void WithShift(const std::function<void()>& fn) {
  BYTE keys[256];
  GetKeyboardState(keys);
  const BYTE was = keys[VK_SHIFT];
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  fn();
  keys[VK_SHIFT] = was;
  SetKeyboardState(keys);
}

TEST_F(WinWindowTest, TabMovesThroughTheButtonsAndEnterOrSpacePressesTheFocusedOne) {
  int updates = 0;
  window::LauncherOperations ops;
  ops.update = [&] { ++updates; };
  dir_.WriteFile("element/readme.txt", "client");
  Open(ops);
  windows_->Show();
  // The automatic update runs once after the first activation; then only the keys run it.
  ASSERT_TRUE(PumpUntil([&] { return updates == 1 && !Main().Timer1Active(); }));
  SetFocus(Main().Hwnd());
  // In creation order, the hidden stop button left out.
  const window::Button order[] = {window::Button::kPlay,  window::Button::kRefreshKlan,
                                  window::Button::kReg,   window::Button::kForum,
                                  window::Button::kCheck, window::Button::kR};
  for (window::Button b : order) {
    Key(VK_TAB);
    ASSERT_EQ(GetFocus(), ButtonHwnd(b)) << static_cast<int>(b);
    EXPECT_EQ(Main().Button(b).CurrentFace(), PictureButton::Face::kFocused);
  }
  EXPECT_EQ(Main().Button(window::Button::kCheck).CurrentFace(), PictureButton::Face::kUp);
  WithShift([&] { Key(VK_TAB); });
  EXPECT_EQ(GetFocus(), ButtonHwnd(window::Button::kCheck));
  Key(VK_TAB);
  ASSERT_EQ(GetFocus(), ButtonHwnd(window::Button::kR));
  // The update button, once per key.
  Key(VK_RETURN);
  EXPECT_EQ(updates, 2);
  Key(VK_SPACE);
  EXPECT_EQ(updates, 3);
  // Escape in the main window presses nothing.
  Key(VK_ESCAPE);
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(terminations_, 0);
}

TEST_F(WinWindowTest, LogTakesAFullChecksLinesAndShowsOnlyWholeLines) {
  Open();
  RichLog& log = Main().Log();
  // The control's limit (32,767 characters by default) is far above what a full check of a
  // large client writes: about a hundred characters for each of 100,000 files.
  EXPECT_GE(SendMessageW(log.Hwnd(), EM_GETLIMITTEXT, 0, 0), 10 * 1000 * 1000);
  for (int i = 0; i < 4000; ++i) {
    shell::LogMessage("Файл element\\data\\file" + std::to_string(i) + ".txt восстановлен",
                      shell::kWhite, shell::kPlain, true);
  }
  const std::wstring text = log.Text();
  ASSERT_GT(text.size(), 100000u);
  EXPECT_EQ(text.substr(text.rfind(L'\r') + 1), L"Файл element\\data\\file3999.txt восстановлен");
  // Scrolled to the end, the first visible line starts at the top of the text rectangle and the
  // rectangle holds a whole number of lines.
  RECT r;
  SendMessageW(log.Hwnd(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  const LRESULT first = SendMessageW(log.Hwnd(), EM_GETFIRSTVISIBLELINE, 0, 0);
  POINTL top{}, next{};
  const LRESULT first_char = SendMessageW(log.Hwnd(), EM_LINEINDEX, first, 0);
  const LRESULT next_char = SendMessageW(log.Hwnd(), EM_LINEINDEX, first + 1, 0);
  SendMessageW(log.Hwnd(), EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&top), first_char);
  SendMessageW(log.Hwnd(), EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&next), next_char);
  const LONG line = next.y - top.y;
  ASSERT_GT(line, 0);
  EXPECT_EQ(top.y, r.top);
  EXPECT_EQ((r.bottom - r.top) % line, 0) << r.bottom - r.top << " / " << line;
}

TEST_F(WinWindowTest, DraggingEitherWindowMovesBothAndMinimiseTakesBoth) {
  dir_.WriteFile("element/readme.txt", "client");
  Open();
  windows_->Show();
  HWND main = Main().Hwnd();
  HWND back = windows_->BackForm().Hwnd();
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(main) != FALSE; }));
  auto position = [](HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return POINT{r.left, r.top};
  };
  struct Case {
    HWND target;
    int dx, dy;
  };
  // Each window is dragged once, in different directions. In the second case the pointer goes from
  // (10, 10) to (3, 40), so both windows must shift by -7 and 30.
  for (const Case& c : {Case{main, 20, 15}, Case{back, -7, 30}}) {
    const POINT before = position(back);
    // A press on the window's background (client coordinates), then a move with the button held.
    SendMessageW(c.target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(c.target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10 + c.dx, 10 + c.dy));
    SendMessageW(c.target, WM_LBUTTONUP, 0, MAKELPARAM(10 + c.dx, 10 + c.dy));
    const POINT after = position(back);
    EXPECT_EQ(after.x - before.x, c.dx);
    EXPECT_EQ(after.y - before.y, c.dy);
    // The main window keeps the offset (0, 0) to the backdrop.
    EXPECT_EQ(position(main).x, after.x);
    EXPECT_EQ(position(main).y, after.y);
  }
  // A move without the button held does nothing.
  const POINT still = position(back);
  SendMessageW(main, WM_MOUSEMOVE, 0, MAKELPARAM(300, 300));
  EXPECT_EQ(position(back).x, still.x);

  // The minimise hook acts on the backdrop alone; the main window has to disappear with its owner
  // and come back when the owner is restored.
  Press(window::Button::kMinimize);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(back) != FALSE; }));
  EXPECT_FALSE(IsWindowVisible(main));
  ShowWindow(back, SW_RESTORE);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(main) != FALSE; }));
  EXPECT_EQ(terminations_, 0);
}

TEST_F(WinWindowTest, StatusLineProgressAndTaskbarFollowTheUiPort) {
  WriteSettings("Version=57");
  Open();
  EXPECT_EQ(Main().StatusText(), "Версии: лаунчер - 3, обновление - 57");
  shell::SetStatusText("models.pck");
  shell::SetProgress(30, 120);
  EXPECT_EQ(Main().StatusText(), "models.pck");
  EXPECT_EQ(Main().Position(), 30);
  EXPECT_EQ(Main().Maximum(), 120);
  // Out of range counts are held within the bar.
  shell::SetProgress(500, 120);
  EXPECT_EQ(Main().Position(), 120);
  shell::CurrentUi().SetTaskbarProgress(shell::TaskbarState::kError, 1, 2);
  EXPECT_EQ(windows_->Ui().TaskbarState(), shell::TaskbarState::kError);
}

// The test's clock for the retry dialog, moved by a timer of the test.
struct ControlledClock {
  // Counted in milliseconds: a step of 1000 lowers the countdown in the button's caption by one.
  uint64_t now = 1000000;
  std::vector<std::wstring> captions;
  // While this is null the timer callback does nothing.
  TErrorForm* form = nullptr;
  HWND main = nullptr;
  bool shown_seen = false;
  bool main_enabled_meanwhile = false;
};
// A timer callback has no argument for user data, so it finds the clock through this pointer. It
// is set only while the test's timer runs.
ControlledClock* g_clock = nullptr;

// Called from the dialog's own modal message loop, as the test itself is blocked there. Each call
// records the state, moves the clock one second on and lets the dialog catch up.
void CALLBACK TickTheClock(HWND, UINT, UINT_PTR, DWORD) {
  if (g_clock == nullptr || g_clock->form == nullptr) return;
  HWND yes = g_clock->form->YesBut();
  // Ticks that come before the dialog is shown or after it has closed must neither move the clock
  // nor record a caption.
  if (!IsWindowVisible(g_clock->form->Hwnd())) return;
  g_clock->shown_seen = true;
  // Accumulated over all ticks, so a single moment with the main window enabled is enough to fail
  // the test.
  g_clock->main_enabled_meanwhile |= IsWindowEnabled(g_clock->main) != FALSE;
  // Read before the clock moves, so the first caption recorded is the full count of 15 and the
  // last is 1.
  g_clock->captions.push_back(WindowText(yes));
  g_clock->now += 1000;
  g_clock->form->PollModel();
}

TEST_F(WinWindowTest, RetryDialogCountsDownAndRetriesByItselfOnTheNextServer) {
  WriteSettings("", 2);
  dir_.WriteFile("element/readme.txt", "client");
  Open();
  windows_->Show();
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Main().Hwnd()) != FALSE; }));
  ControlledClock clock;
  clock.form = &windows_->ErrorForm();
  clock.main = Main().Hwnd();
  g_clock = &clock;
  shell::ErrorForm().SetClock([&clock] { return clock.now; });
  const UINT_PTR timer = SetTimer(nullptr, 0, 5, &TickTheClock);
  const bool retry = shell::ShowDownloadError("Ошибка загрузки файла");
  KillTimer(nullptr, timer);
  g_clock = nullptr;
  EXPECT_TRUE(retry);
  EXPECT_TRUE(clock.shown_seen);
  // Modal: the main window took no input while the dialog was shown, and does again after it.
  EXPECT_FALSE(clock.main_enabled_meanwhile);
  EXPECT_TRUE(IsWindowEnabled(Main().Hwnd()));
  ASSERT_EQ(clock.captions.size(), static_cast<size_t>(shell::kRetryCountdown));
  EXPECT_EQ(clock.captions.front(), Wide("&" + std::string(shell::kRetryHint) + " (" +
                                         std::to_string(shell::kRetryCountdown) + ")"));
  EXPECT_EQ(clock.captions.back(), L"&Повторить (1)");
  EXPECT_FALSE(IsWindowVisible(windows_->ErrorForm().Hwnd()));
  // Both boxes ticked with two servers: the countdown's end moved to the next server.
  EXPECT_TRUE(shell::Servers().ServerChanged);
  EXPECT_EQ(shell::Servers().CurrentServerIndex, 1);
  EXPECT_EQ(WindowText(windows_->ErrorForm().SelServer()), L"S2");
  const std::wstring label = WindowText(windows_->ErrorForm().ErrorLabel());
  EXPECT_EQ(label.rfind(L"Ошибка загрузки файла\r\n\r\nВозможно", 0), 0u);
}

TEST_F(WinWindowTest, RetryDialogServerButtonAndRetryOnTheOtherServer) {
  WriteSettings("", 3);
  Open();
  ControlledClock clock;
  // This clock never moves, so the countdown cannot close the dialog; only the posted clicks can.
  shell::ErrorForm().SetClock([&clock] { return clock.now; });
  TErrorForm& form = windows_->ErrorForm();
  // The server button twice, then Retry with the other-server box ticked: three steps on.
  PostMessageW(form.SelServer(), BM_CLICK, 0, 0);
  PostMessageW(form.SelServer(), BM_CLICK, 0, 0);
  PostMessageW(form.YesBut(), BM_CLICK, 0, 0);
  EXPECT_TRUE(shell::ShowDownloadError("Ошибка загрузки файла"));
  // With three servers the index goes 0, 1, 2 and then wraps to 0. The server counts as changed
  // even though the index is back where it began.
  EXPECT_EQ(shell::Servers().CurrentServerIndex, 0);
  EXPECT_TRUE(shell::Servers().ServerChanged);
  EXPECT_EQ(WindowText(form.SelServer()), L"S1");
}

TEST_F(WinWindowTest, RetryDialogAnsweredCancelGivesUp) {
  Open();
  ControlledClock clock;
  shell::ErrorForm().SetClock([&clock] { return clock.now; });
  // Escape: the dialog's Cancel.
  PostMessageW(windows_->ErrorForm().Hwnd(), WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(shell::ShowDownloadError("Ошибка загрузки файла"));
  EXPECT_FALSE(shell::Servers().ServerChanged);
  // With one server there is no server choice.
  EXPECT_FALSE(GetWindowLongW(windows_->ErrorForm().SelServer(), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongW(windows_->ErrorForm().OtherServCheck(), GWL_STYLE) & WS_VISIBLE);
}

// Seen while the retry dialog is up: its background, the label's place, the buttons' style.
struct RetryLook {
  TErrorForm* form = nullptr;
  bool seen = false;
  COLORREF background = 0;
  RECT label{};
  LONG_PTR yes_style = 0;
  HWND focus_after_tab = nullptr;
};
RetryLook* g_look = nullptr;

void CALLBACK LookAtTheRetryDialog(HWND, UINT, UINT_PTR, DWORD) {
  if (g_look == nullptr || g_look->seen || !IsWindowVisible(g_look->form->Hwnd())) return;
  g_look->seen = true;
  HWND dialog = g_look->form->Hwnd();
  UpdateWindow(dialog);
  HDC dc = GetDC(dialog);
  g_look->background = GetPixel(dc, 2, 2);
  ReleaseDC(dialog, dc);
  GetWindowRect(g_look->form->ErrorLabel(), &g_look->label);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&g_look->label), 2);
  g_look->yes_style = GetWindowLongPtrW(g_look->form->YesBut(), GWL_STYLE);
  // To the cancel button, and Enter there: the dialog's Cancel, not its retry.
  SetFocus(g_look->form->NoBut());
  g_look->focus_after_tab = GetFocus();
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(GetFocus(), WM_KEYUP, VK_RETURN, 0xC0000001);
}

TEST_F(WinWindowTest, RetryDialogIsDarkWithItsTextCentredAndEnterPressesTheFocusedButton) {
  Open();
  ControlledClock clock;
  shell::ErrorForm().SetClock([&clock] { return clock.now; });
  RetryLook look;
  look.form = &windows_->ErrorForm();
  g_look = &look;
  const UINT_PTR timer = SetTimer(nullptr, 0, 5, &LookAtTheRetryDialog);
  const bool retry = shell::ShowDownloadError("Сервер закрыл соединение");
  KillTimer(nullptr, timer);
  g_look = nullptr;
  ASSERT_TRUE(look.seen);
  EXPECT_FALSE(retry);
  EXPECT_EQ(look.background, kDialogBack);
  EXPECT_EQ(look.yes_style & BS_TYPEMASK, BS_OWNERDRAW);
  // The label is as high as its text and centred in its place.
  const window::Bounds& place = window::kErrorLabel;
  EXPECT_LT(look.label.bottom - look.label.top, place.height);
  EXPECT_NEAR((look.label.top + look.label.bottom) / 2.0, place.top + place.height / 2.0, 1.0);
}

// The warning box of a second copy (the launcher's dark box), found by its caption.
HWND FindWarningBox() { return FindWindowW(L"LauncherMessageBox", L"Внимание!"); }

TEST_F(WinWindowTest, ASecondCopyRestoresTheFirstAndEnds) {
  // This process is the first copy of the launcher in the build folder, as launcher.exe there
  // would be.
  platform::TiaSingleCopyApp guard;
  // True means that no other copy holds the name. A launcher already running from the build folder
  // would make the test stop here.
  ASSERT_TRUE(guard.Test(shell::SingleCopyName(platform::ExecutableDir()),
                         window::kApplicationTitle, true, true, true));
  Open();
  guard.SetActivate([this](const platform::TiaSingleCopyApp::Request& request) {
    windows_->ActivateFromSecondCopy(request.flash, request.restore);
  });
  windows_->Show();
  HWND back = windows_->BackForm().Hwnd();
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Main().Hwnd()) != FALSE; }));
  ShowWindow(back, SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(back) != FALSE; }));

  std::wstring exe = Wide(platform::NativePath(platform::ExecutableDir() + "launcher.exe"));
  // The path is quoted because it may contain spaces. CreateProcessW may write to the command
  // line, which is why it gets a modifiable buffer.
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi));
  // The second copy says so in a box on top of the others; answered with OK, it ends.
  bool box_seen = false;
  // The condition also does the answering: each round looks for the box and posts OK to it. The
  // process is only polled, with a zero wait, because this thread must go on pumping for the
  // restore request to reach the backdrop.
  const bool ended = PumpUntil([&] {
    if (HWND box = FindWarningBox(); box != nullptr && IsWindowVisible(box)) {
      box_seen = true;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  });
  // Starts at a value other than 0, so a failed query cannot pass for a normal exit.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  // A copy that hangs is ended here, so it does not outlive the test. This and the closing of the
  // handles come before the assertion, which leaves the function when it fails.
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(box_seen);
  EXPECT_EQ(code, 0u);
  // The first copy's window is restored.
  EXPECT_TRUE(PumpUntil([&] { return !IsIconic(back); }));
  EXPECT_TRUE(IsWindowVisible(back));
  // The callback uses the fixture's windows, so it is dropped before they are destroyed.
  guard.SetActivate({});
}

}  // namespace
}  // namespace gui_win
