#pragma once

#include <QApplication>

namespace gui {

// The application object: catches whatever an event handler lets escape (the application-level
// exception handler: launcher.log in debug mode, never shown).
class LauncherApplication : public QApplication {
  Q_OBJECT

 public:
  LauncherApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Everything the window front end sets up once: fonts, the dark theme, the main-thread
// dispatcher (the core's wait loops process Qt's events, and workers' queued calls run from the
// event loop when no wait loop is active).
void SetUpFrontEnd(QApplication& app);

// The dark, warm look of dialogs and boxes.
void ApplyTheme(QApplication& app);

}  // namespace gui
