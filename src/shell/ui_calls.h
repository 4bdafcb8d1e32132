#pragma once

#include <functional>
#include <string>

#include "platform/dispatcher.h"
#include "shell/messages.h"
#include "shell/ui.h"

namespace shell {

// The short form the runs and their worker threads use most.

// A plain log fragment; `new_line` starts a new line first.
inline void Log(const std::string& text, Rgb colour, bool new_line) {
  LogMessage(text, colour, kPlain, new_line);
}

}  // namespace shell
