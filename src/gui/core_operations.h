#pragma once

#include "gui/launcher_operations.h"

namespace gui {

// The core's operations behind the main window's buttons.
LauncherOperations CoreOperations();

}  // namespace gui
