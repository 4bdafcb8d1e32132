/*
 * Copies the launcher's current folder and protection level into archive engine options, afresh on
 * each call, and forwards to the engine's overloads with them; a changed level therefore takes
 * effect from the next call.
 */
#include "update/engine_options.h"

#include "pck/archive_ops.h"
#include "shell/app_state.h"
#include "update/engine_reporter.h"

namespace update {

pck::EngineOptions EngineOptionsFromApp() {
  pck::EngineOptions options;
  options.launcher_dir = shell::App().LauncherDir;
  options.protect_level = shell::App().ProtectLevel;
  options.reporter = &LauncherReporter();
  return options;
}

}  // namespace update

namespace pck {

bool CreateEmptyPck(std::string_view name) {
  return CreateEmptyPck(name, update::EngineOptionsFromApp());
}

bool RekeyArchive(std::string_view path, uint32_t old_key1, uint32_t old_key2, uint32_t new_key1,
                  uint32_t new_key2) {
  return RekeyArchive(path, old_key1, old_key2, new_key1, new_key2, update::EngineOptionsFromApp());
}

}  // namespace pck
