// Renders the launcher's window to a PNG so that its look can be reviewed:
//   launcher-screenshot --root DIR --out FILE.png [--no-update] [--sample-log]
// DIR is a launcher folder (launcher.ini, element/). The window is shown as at a real start:
// its automatic update run goes first (against the servers of DIR's launcher.ini), then the
// picture is taken (with --no-update the run does nothing). Dialogs that come up meanwhile are
// answered (and named on stderr), so that nothing waits for a user: questions with OK, the
// retry dialog with Cancel. With --sample-log, representative log lines are added before the
// picture. The PNG's path is printed last.
#include <QAbstractButton>
#include <QCommandLineParser>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/app_texts.h"
#include "gui/back_form.h"
#include "gui/core_operations.h"
#include "gui/launcher_application.h"
#include "gui/launcher_main.h"
#include "gui/launcher_windows.h"
#include "platform/path.h"
#include "shell/messages.h"

namespace {

// Gives up on an update run that does not end.
constexpr int kMaxWaitMs = 10 * 60 * 1000;

void AddSampleLog() {
  using namespace shell;
  LogMessage("Проверка серверов обновлений...", kLightOrange, kPlain, true);
  LogMessage(kStepDone, kGreen, kPlain, false);
  LogMessage(verify::kCheckingUpdatesText, kLightOrange, kPlain, true);
  LogMessage("Текущая ", kWhite, kPlain, true);
  LogMessage(verify::LatestVersionText(57), kGreen, kPlain, false);
  LogMessage(", последняя ", kWhite, kPlain, false);
  LogMessage(verify::LatestVersionText(57), kAmber, kPlain, false);
  LogMessage(verify::kUpToDateText, kLightGreen, kPlain, true);
  LogMessage(verify::kEnjoyGameText, kWhite, kPlain, true);
  SetProgress(1, 1);
}

// Questions and messages are answered as a user who wants the update would: OK (Yes); the
// retry dialog and anything else is cancelled, so that a dead server cannot hold the run.
void AnswerDialog(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  QAbstractButton* button = box != nullptr ? box->defaultButton() : nullptr;
  if (button == nullptr && box != nullptr) button = box->button(QMessageBox::Ok);
  const std::string text = box != nullptr ? box->text().toStdString() : "";
  std::fprintf(stderr, "launcher-screenshot: %s \"%s\" %s\n", button ? "answered" : "cancelled",
               modal->windowTitle().toStdString().c_str(), text.c_str());
  if (button != nullptr) {
    button->click();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

int Run(int argc, char** argv) {
  gui::LauncherApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Renders the launcher's window to a PNG.");
  parser.addHelpOption();
  QCommandLineOption root_option("root", "Launcher folder.", "DIR");
  QCommandLineOption out_option("out", "PNG to write.", "FILE");
  QCommandLineOption sample_option("sample-log", "Add representative log lines.");
  QCommandLineOption no_update_option("no-update", "Hold back the automatic update run.");
  parser.addOptions({root_option, out_option, sample_option, no_update_option});
  parser.process(app);
  if (!parser.isSet(root_option) || !parser.isSet(out_option)) {
    std::fprintf(stderr,
                 "usage: launcher-screenshot --root DIR --out FILE.png [--no-update] "
                 "[--sample-log]\n");
    return 2;
  }
  gui::SetUpFrontEnd(app);

  gui::LauncherOperations ops = gui::CoreOperations();
  bool update_done = false;
  auto update = parser.isSet(no_update_option) ? std::function<void()>() : ops.update;
  ops.update = [update, &update_done] {
    if (update) update();
    update_done = true;
  };
  gui::LauncherWindows windows(ops, platform::ProgramPath(parser.value(root_option).toStdString()),
                               [] {});
  if (!windows.Created()) {
    std::fprintf(stderr, "launcher-screenshot: the window could not start in this folder\n");
    return 1;
  }
  windows.Show();
  QTimer poll;
  QTimer::singleShot(kMaxWaitMs, &app, [] { QCoreApplication::exit(1); });
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      AnswerDialog(modal);
      return;
    }
    if (!update_done) return;
    poll.stop();
    if (parser.isSet(sample_option)) AddSampleLog();
    QCoreApplication::processEvents();
    QImage shot = windows.BackForm()->grab().toImage();
    const QString out = parser.value(out_option);
    QCoreApplication::exit(shot.save(out, "PNG") ? 0 : 1);
  });
  poll.start(20);
  int rc = app.exec();
  if (rc == 0) std::printf("%s\n", parser.value(out_option).toStdString().c_str());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher-screenshot: %s\n", e.what());
  }
  return 1;
}
