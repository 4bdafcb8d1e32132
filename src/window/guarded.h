#pragma once

#include <exception>
#include <string>

#include "shell/log_file.h"

namespace window {

// Runs an event handler's body; whatever it raises goes to the application-level exception
// handler (written to launcher.log in debug mode, never shown), so that nothing unwinds
// through the toolkit's or the system's event dispatch.
template <typename Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  } catch (...) {
    shell::HandleApplicationException(std::string("unknown exception"));
  }
}

}  // namespace window
