#pragma once

// What the archive engine needs to know about the launcher around it. The engine does not look
// it up; the launcher fills it from its own state (update/engine_options.h) and passes it in.

#include <string>

#include "pck/reporter.h"

namespace pck {

struct EngineOptions {
  // The launcher's folder, ending in a separator; client archives lie in its "element" folder.
  std::string launcher_dir;
  // The protection level the client's archives were last written under (launcher.ini Options/PL):
  // above 0 they carry the previous key record's protection.
  int protect_level = 0;
  // Where the operations that take these options report (none when null).
  EngineReporter* reporter = nullptr;
};

}  // namespace pck
