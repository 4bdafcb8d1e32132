// The GUI tests run in one QApplication on the offscreen platform, with the session listener.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/launcher_application.h"
#include "testing/session_listener.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gui::LauncherApplication app(argc, argv);
  gui::SetUpFrontEnd(app);
  testing_util::InstallSessionListener();
  return RUN_ALL_TESTS();
}
