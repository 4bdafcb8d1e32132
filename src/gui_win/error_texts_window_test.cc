// The Win32 window's texts for failed transfers: Russian in the log panel and the retry dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "gui_win/error_form.h"
#include "gui_win/launcher_main.h"
#include "gui_win/launcher_windows.h"
#include "gui_win/rich_log.h"
#include "gui_win/win_text.h"
#include "gui_win/win_ui.h"
#include "net/downloads_test_helper.h"
#include "net/text_pauses.h"
#include "pck/engine_state.h"
#include "shell/app_state.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "testing/temp_dir.h"
#include "update/update_state.h"
#include "window/launcher_operations.h"

namespace gui_win {
namespace {

// Called at both ends of the test: this state is shared by the whole process, so a server list or
// an unticked box left behind would carry over into the next test.
void Reset() {
  shell::ResetAppState();
  shell::ResetServers();
  update::ResetUpdateState();
  pck::ResetEngineState();
  shell::ErrorForm().SetClock({});
  shell::ErrorForm().SetTimeoutChecked(true);
  shell::ErrorForm().SetOtherServChecked(true);
}

// The real update run against a server that refuses connections.
TEST(WinErrorTextsTest, ARefusedConnectionIsShownInRussian) {
  Reset();
  net::SetTextErrorPauseForTesting(std::chrono::milliseconds(0));
  testing_util::TempDir dir;
  // The only server is port 1 on the loopback address, so the attempt needs no outside network,
  // and the same host and port must reappear in the expected text.
  dir.WriteFile("launcher.ini",
                "[Options]\r\n[UpdateServers]\r\nServerCount=1\r\n"
                "UpdateServerHost_1=http://127.0.0.1:1/\r\nUpdateServerName_1=S1\r\n");
  dir.WriteFile("element/readme.txt", "client");
  auto windows =
      std::make_unique<LauncherWindows>(window::CoreOperations(), dir.ProgramDir(), [] {});
  windows->Ui().SetMessageBox([](HWND, const std::wstring&, const std::wstring&, UINT flags) {
    // The low four bits of the flags hold the button set: an OK/Cancel question gets Cancel, every
    // other box OK, so no real box waits for a user.
    return (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
  });
  // Gives up in the retry dialog once it is shown.
  const HWND form = windows->ErrorForm().Hwnd();
  std::atomic<bool> quit{false};
  // The click below does not return while the modal dialog is up, so a second thread has to answer
  // it. It posts rather than sends, leaving the dialog's own message loop to handle the command.
  std::thread answer([&] {
    while (!quit && !IsWindowVisible(form)) std::this_thread::yield();
    if (!quit) PostMessageW(form, WM_COMMAND, IDCANCEL, 0);
  });
  HWND update = windows->LauncherMain().Button(window::Button::kR).Hwnd();
  SendMessageW(update, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(update, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  // Releases the thread if the dialog never appeared; otherwise join would wait forever.
  quit = true;
  answer.join();

  wchar_t buffer[2048] = {};
  GetWindowTextW(windows->ErrorForm().ErrorLabel(), buffer, 2048);
  const std::string label = Utf8(buffer);
  const std::string panel = Utf8(windows->LauncherMain().Log().Text());
  const std::string why = "Не удалось подключиться к серверу 127.0.0.1:1";
  // rfind with position 0 matches only at the start, so this is a prefix test. The label breaks
  // lines with \r\n, the log panel with \r alone.
  EXPECT_EQ(label.rfind("Ошибка загрузки данных\r\n" + why, 0), 0u) << label;
  EXPECT_NE(panel.find("Проверка обновлений...ошибка\r" + why + "\r"), std::string::npos) << panel;
  // "onnect" catches both "Connect" and "connect".
  for (const char* english : {"onnect", "Failed", "port"}) {
    EXPECT_EQ(panel.find(english), std::string::npos) << panel;
    EXPECT_EQ(label.find(english), std::string::npos) << label;
  }
  windows.reset();
  // The checks above are EXPECTs, which do not leave the test, so the normal pause is put back
  // even when one fails.
  net::SetTextErrorPauseForTesting(std::chrono::milliseconds(net::text_pauses::kErrorPauseMs));
  Reset();
}

}  // namespace
}  // namespace gui_win
