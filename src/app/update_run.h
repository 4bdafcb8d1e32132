#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace verify {

// How an update run ended, for the front ends' exit status.
enum class UpdateOutcome {
  kFailed,     // an error, a refusal or a cancellation ended the run
  kUpToDate,   // nothing to install ("Обновление не требуется.")
  kUpdated,    // the check engine completed the update
  kRestarted,  // a new launcher was started; the program is ending
};

// The update run behind the update button: version document, protection key, archive repair,
// launcher self-update, guild icons, update lists merged and handed to the check engine.
// `restart_after_self_update`: the window launcher replaces itself and restarts; the terminal
// front end installs the new window launcher and goes on.
UpdateOutcome UpdateRun(bool restart_after_self_update = true);

// The update button: StopRequested cleared, buttons disabled, the run, buttons enabled again and
// the stop button hidden.
UpdateOutcome rbutClick(bool restart_after_self_update = true);

// The protection-key step; false when the run must end (reported in the log).
bool ProtectKeyStep();

// Merges the lines of one update list into `update_list`: later lists win, a name appears once
// (its first spelling kept), an empty value removes the name. `index` maps lower-cased names to
// positions in `update_list`.
void MergeUpdateList(const std::vector<std::string>& lines, std::vector<std::string>& update_list,
                     std::unordered_map<std::string, size_t>& index);

// The merged list of the latest run (handed to the check engine).
std::vector<std::string>& UpdateList();

}  // namespace verify
