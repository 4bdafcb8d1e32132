#include "gui/core_operations.h"

#include "platform/process.h"
#include "shell/settings.h"

namespace gui {

LauncherOperations CoreOperations() {
  LauncherOperations ops;
  // The web links: the shell opens them; a failure is not reported.
  ops.open_register = [] { platform::ShellOpen(shell::RegisterUrlSetting()); };
  ops.open_forum = [] { platform::ShellOpen(shell::ForumUrlSetting()); };
  return ops;
}

}  // namespace gui
