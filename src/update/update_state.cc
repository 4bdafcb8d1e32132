/*
 * Keeps the program's one UpdateState and resets or prints it together with state held elsewhere:
 * the test hooks, the transport, the accepted version document and the run patches. Updater hands
 * out a mutable reference to the shared object and takes no lock. The description covers the
 * values the reset touches except the transport's, which are reset here but not printed.
 */
#include "update/update_state.h"

#include <sstream>

#include "net/transport_state.h"
#include "update/delta_updates.h"
#include "update/game_launch_test_helper.h"
#include "update/self_update_test_helper.h"
#include "update/signed_updates.h"

namespace update {
namespace {
UpdateState g_update;
}  // namespace

UpdateState& Updater() { return g_update; }

void ResetUpdateState() {
  UpdateState& u = g_update;
  u.ArchiveTemplates.clear();
  u.GameWaitLimit.reset();
  SetProcessLookupForTesting(nullptr);
  SetGameWaitPauseForTesting(nullptr);
  SetRunningLauncherForTesting({});
  u.UnverifiableLauncherNoted = false;
  net::ResetTransportState();
  ResetAcceptedDocument();
  ResetRunPatches();
}

std::string DescribeUpdateState() {
  const UpdateState& u = g_update;
  std::ostringstream out;
  // The templates show only as a count. An unset limit reads "none", so it stays distinct from a
  // limit of zero, "0 s".
  out << "update.ArchiveTemplates=" << u.ArchiveTemplates.size() << '\n'
      << "update.GameWaitLimit="
      << (u.GameWaitLimit ? std::to_string(u.GameWaitLimit->count()) + " s" : "none") << '\n'
      << "update.ProcessLookupForTesting=" << (ProcessLookupSetForTesting() ? "set" : "none")
      << '\n'
      << "update.GameWaitPauseForTesting=" << (GameWaitPauseSetForTesting() ? "set" : "none")
      << '\n'
      << "update.RunningLauncherForTesting=" << RunningLauncherForTesting() << '\n'
      << "update.UnverifiableLauncherNoted=" << u.UnverifiableLauncherNoted << '\n'
      << "update.DocumentIsSigned=" << DocumentIsSigned() << '\n'
      << "update.RunPatches=" << RunPatchCount() << '\n'
      << "update.RunPatchSavings=" << RunPatchSavings() << '\n';
  return out.str();
}

}  // namespace update
