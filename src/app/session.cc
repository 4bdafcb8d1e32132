/*
 * Resets and describes the state the subsystems keep between runs, by calling each one's own
 * functions in turn. A value reset here but absent from the descriptions would go unnoticed
 * wherever two descriptions are compared.
 */
#include "app/session.h"

#include "check/check_engine.h"
#include "net/transport_state.h"
#include "pck/engine_state.h"
#include "pck/whole_inflate.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "update/update_state.h"

namespace verify {
namespace {

// The archive engine's lines (KEY_1, protection records, ...), named like the other parts'.
std::string DescribeEngineStatePart() {
  const std::string lines = pck::DescribeEngineState();
  std::string out;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    // A last line without a newline ends at the final character, so end - start + 1 stays inside
    // the text.
    if (end == std::string::npos) end = lines.size() - 1;
    out += "pck.";
    out.append(lines, start, end - start + 1);
    start = end + 1;
  }
  return out;
}

}  // namespace

void ResetSession() {
  shell::ResetAppState();
  shell::ResetShellState();
  shell::ResetServers();
  net::ResetTransportState();
  update::ResetUpdateState();
  ResetCheckState();
  pck::ResetEngineState();
  pck::ReleaseKeptWholeBuffers();
}

std::string DescribeSession() {
  return shell::DescribeShellState() + net::DescribeTransportState() +
         update::DescribeUpdateState() + DescribeCheckState() + DescribeEngineStatePart();
}

}  // namespace verify
