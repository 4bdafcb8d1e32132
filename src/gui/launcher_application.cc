#include "gui/launcher_application.h"

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>

#include "art/art.h"
#include "art/fonts.h"
#include "platform/dispatcher.h"
#include "window/guarded.h"

namespace gui {

using window::Guarded;
namespace {

// Often enough that a worker waiting for the window barely notices, rarely enough to cost
// nothing while the launcher is idle. (Qt never re-enters a timer's own slot, so the nested
// event processing of a drain is safe.)
constexpr int kIdlePumpMs = 10;

}  // namespace

LauncherApplication::LauncherApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LauncherApplication::notify(QObject* receiver, QEvent* event) {
  bool result = false;
  Guarded([&] { result = QApplication::notify(receiver, event); });
  return result;
}

void ApplyTheme(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  QPalette pal;
  pal.setColor(QPalette::Window, QColor(38, 29, 21));
  pal.setColor(QPalette::WindowText, QColor(240, 226, 200));
  pal.setColor(QPalette::Base, QColor(22, 16, 11));
  pal.setColor(QPalette::AlternateBase, QColor(44, 33, 23));
  pal.setColor(QPalette::Text, QColor(240, 226, 200));
  pal.setColor(QPalette::Button, QColor(70, 50, 28));
  pal.setColor(QPalette::ButtonText, QColor(255, 231, 163));
  pal.setColor(QPalette::Highlight, QColor(222, 171, 0));
  pal.setColor(QPalette::HighlightedText, QColor(20, 12, 4));
  pal.setColor(QPalette::ToolTipBase, QColor(44, 33, 23));
  pal.setColor(QPalette::ToolTipText, QColor(255, 231, 163));
  pal.setColor(QPalette::Light, QColor(110, 82, 44));
  pal.setColor(QPalette::Midlight, QColor(90, 66, 36));
  pal.setColor(QPalette::Mid, QColor(56, 42, 26));
  pal.setColor(QPalette::Dark, QColor(20, 14, 9));
  pal.setColor(QPalette::Shadow, QColor(0, 0, 0));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 116, 96));
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 116, 96));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 116, 96));
  app.setPalette(pal);
  app.setFont(TahomaFont(11));
  app.setWindowIcon(QIcon(QPixmap::fromImage(AppIconPicture())));
}

void SetUpFrontEnd(QApplication& app) {
  InstallFontSubstitutes();
  ApplyTheme(app);
  platform::SetMainThread();
  platform::SetFrontEndPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  // Workers' calls also run when no wait loop of the core is active.
  auto* idle = new QTimer(&app);
  idle->setInterval(kIdlePumpMs);
  QObject::connect(idle, &QTimer::timeout, &app,
                   [] { Guarded([] { platform::PumpMainThread(); }); });
  idle->start();
}

}  // namespace gui
