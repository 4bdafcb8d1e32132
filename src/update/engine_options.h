#pragma once

// The archive engine's options taken from the launcher's state, and the launcher's forms of the
// engine's procedures that need them. The engine itself never reads the launcher's state: these
// forms fill its options here and pass them in.

#include <cstdint>
#include <string_view>

#include "pck/engine_options.h"

namespace update {

// The launcher folder and the protection level of shell::App(), reporting through the ui port.
pck::EngineOptions EngineOptionsFromApp();

}  // namespace update

namespace pck {

// CreateEmptyPck and RekeyArchive (archive_ops.h) with update::EngineOptionsFromApp().
bool CreateEmptyPck(std::string_view name);
bool RekeyArchive(std::string_view path, uint32_t old_key1, uint32_t old_key2, uint32_t new_key1,
                  uint32_t new_key2);

}  // namespace pck
