#pragma once

#include <functional>
#include <string>

#include "platform/dispatcher.h"
#include "shell/messages.h"
#include "shell/ui.h"

namespace shell {

// The two short forms the runs and their worker threads use most.

// A plain log fragment; `new_line` starts a new line first.
inline void Log(const std::string& text, Rgb colour, bool new_line) {
  LogMessage(text, colour, kPlain, new_line);
}

// Runs `fn` on the main thread and waits for it (at once when called there).
inline void OnMain(const std::function<void()>& fn) { platform::RunOnMainThread(fn); }

}  // namespace shell
