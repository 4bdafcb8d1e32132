#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "gui/launcher_main.h"
#include "gui/launcher_windows.h"
#include "pck/engine_state.h"
#include "shell/app_state.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "testing/temp_dir.h"
#include "update/update_state.h"

namespace gui::testing {

// Runs `action` on the next modal window as soon as it is open (from inside its event loop). The
// test fails when no modal window appears while the event loop turns.
inline void WhenModal(std::function<void(QWidget*)> action, int attempts = 20000) {
  QTimer::singleShot(0, qApp, [action = std::move(action), attempts] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      action(modal);
      return;
    }
    if (attempts == 0) {
      ADD_FAILURE() << "no modal window appeared";
      return;
    }
    WhenModal(action, attempts - 1);
  });
}

// The button of a message box with the given text.
inline QAbstractButton* BoxButton(QWidget* modal, const QString& text) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) return nullptr;
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Answers the next message box with the button `answer`, recording its text in `seen`.
inline void AnswerBox(const QString& answer, std::string* seen = nullptr) {
  WhenModal([answer, seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "the modal window is not a message box";
    if (seen != nullptr) *seen = box->text().toStdString();
    QAbstractButton* button = BoxButton(modal, answer);
    ASSERT_NE(button, nullptr) << "no button " << answer.toStdString();
    button->click();
  });
}

// A launcher folder with its settings and the launcher's windows over it.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { Reset(); }
  ~WindowTest() override {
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

  // launcher.ini with `options` lines under [Options] and `servers` update servers.
  void WriteSettings(const std::string& options, int servers = 1, int current = 1) {
    std::string ini = "[Options]\r\n" + options + "\r\n[UpdateServers]\r\n";
    if (servers > 0) {
      ini += "ServerCount=" + std::to_string(servers) + "\r\n";
      for (int n = 1; n <= servers; ++n) {
        ini += "UpdateServerHost_" + std::to_string(n) + "=http://s" + std::to_string(n) + "/\r\n";
        ini += "UpdateServerName_" + std::to_string(n) + "=S" + std::to_string(n) + "\r\n";
      }
      ini += "CurrentServer=" + std::to_string(current) + "\r\n";
    }
    dir_.WriteFile("launcher.ini", ini);
    settings_written_ = true;
  }

  void MakeClientFolder() { dir_.WriteFile("element/readme.txt", "client"); }

  // Creates the windows (settings written first; defaults: one server).
  LauncherWindows& Open(LauncherOperations ops = {}) {
    if (!settings_written_) WriteSettings("");
    windows_ = std::make_unique<LauncherWindows>(std::move(ops), dir_.ProgramDir(),
                                                 [this] { ++terminations_; });
    return *windows_;
  }

  // Shows the windows as at start-up, with the automatic update held back.
  void ShowWithoutAutoUpdate() {
    windows_->Show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    Main().Timer1()->stop();
  }

  TLauncherMain& Main() { return *windows_->LauncherMain(); }

  testing_util::TempDir dir_;
  bool settings_written_ = false;
  std::unique_ptr<LauncherWindows> windows_;
  int terminations_ = 0;
};

}  // namespace gui::testing
