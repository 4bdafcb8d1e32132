#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "gui/drag_origin.h"
#include "gui/launcher_operations.h"

namespace gui {

class TBackForm;
class TErrorForm;
class TLauncherMain;

// The launcher's three windows, created in their fixed order: the backdrop, the main window (its
// creation reads launcher.ini and the server list) and the retry dialog (which depends on the
// server list).
class LauncherWindows : public QObject {
  Q_OBJECT

 public:
  // `terminate` ends the program (the application's event loop by default); it is also the
  // core's way of ending the program while the windows exist.
  LauncherWindows(LauncherOperations operations, std::string launcher_dir,
                  std::function<void()> terminate = {});
  ~LauncherWindows() override;

  // False when the main window's creation found nothing to work with; the program ends.
  bool Created() const;

  // Shows the backdrop centred on the screen; its first activation shows the main window.
  void Show();

  TBackForm* BackForm() const { return BackForm_.get(); }
  TLauncherMain* LauncherMain() const { return LauncherMain_; }
  TErrorForm* ErrorForm() const { return ErrorForm_; }

 private:
  void Terminate();

  DragOrigin drag_;
  std::function<void()> terminate_;
  bool terminating_ = false;
  std::unique_ptr<TBackForm> BackForm_;
  TLauncherMain* LauncherMain_ = nullptr;  // owned by the backdrop
  TErrorForm* ErrorForm_ = nullptr;        // owned by the backdrop
};

}  // namespace gui
