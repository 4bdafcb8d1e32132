#pragma once

#include "window/launcher_operations.h"

namespace gui {

using window::LauncherOperations;

}  // namespace gui
