// The window launcher's entry: refuses a second copy, creates the backdrop, the main window and
// the retry dialog in this order, and runs the event loop. The command line is read for --version
// alone, which answers before any window or display is needed.
#include <QMetaObject>
#include <cstdio>
#include <exception>

#include "cli/subcommand.h"
#include "gui/back_form.h"
#include "gui/core_operations.h"
#include "gui/launcher_application.h"
#include "gui/launcher_windows.h"
#include "gui/qt_ui.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "shell/log_file.h"
#include "shell/single_copy.h"

namespace {

int Run(int argc, char** argv) {
  gui::LauncherApplication app(argc, argv);
  gui::SetUpFrontEnd(app);

  platform::TiaSingleCopyApp guard;
  guard.SetWarning(gui::ShowTopmostWarning);
  // The same guard as launcher-cli's, one per client folder.
  if (!guard.Test(shell::SingleCopyName(platform::ExecutableDir()), gui::kApplicationTitle, true,
                  true, true)) {
    return 0;
  }

  QApplication::setApplicationName(QString::fromUtf8(gui::kApplicationTitle));
  QApplication::setQuitOnLastWindowClosed(true);

  gui::LauncherWindows windows(gui::CoreOperations(), platform::ExecutableDir());
  if (!windows.Created()) return 0;

  // A second copy's request arrives on the guard's listener thread; the window is looked up on
  // the GUI thread, where it lives.
  guard.SetActivate([](const platform::TiaSingleCopyApp::Request& request) {
    QMetaObject::invokeMethod(
        qApp,
        [request] {
          for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* back = qobject_cast<gui::TBackForm*>(top)) {
              back->ActivateFromSecondCopy(request.flash, request.restore);
            }
          }
        },
        Qt::QueuedConnection);
  });

  windows.Show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && cli::IsVersionOption(argv[1])) {
    std::fputs(cli::VersionLine("launcher").c_str(), stdout);
    return 0;
  }
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  } catch (...) {
    shell::HandleApplicationException(std::string("unknown exception"));
  }
  return 1;
}
