#include "verify/session.h"

#include "pck/engine_state.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "update/update_state.h"
#include "verify/check_engine.h"

namespace verify {
namespace {

// The archive engine's lines (pck::KEY_1, protection records, ...). Empty until the engine
// describes its own state; then this returns it.
std::string DescribeEngineStatePart() { return {}; }

}  // namespace

void ResetSession() {
  shell::ResetAppState();
  shell::ResetShellState();
  shell::ResetServers();
  update::ResetUpdateState();
  ResetCheckState();
  pck::ResetEngineState();
}

std::string DescribeSession() {
  return shell::DescribeShellState() + update::DescribeUpdateState() + DescribeCheckState() +
         DescribeEngineStatePart();
}

}  // namespace verify
