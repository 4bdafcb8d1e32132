#pragma once

// The whole program-wide state of the core in one place. Each subsystem keeps its own in a few
// visible structures, reached by accessor and put back to its start by a Reset function:
//   shell::App()      AppState: start-up settings, the run's flags, the version document
//   shell::Shell()    ShellState: ui port, terminate handler, the retry dialog's open transfer
//   shell::Servers()  ServerState: update servers, the selected one, the change notification
//   net::Transport()  TransportState: the shared client's transfer progress (with the trusted
//                     certificates, the transfer limits and the shared client's time-outs)
//   net::Downloads()  DownloadState: the download workers' last results
//   update::Updater() UpdateState: archive templates, game wait
//   verify::Checks()  CheckState: where a stopped check continues, archive failure
//   pck::             the archive engine's keys, protection and last table read (engine_state.h)
//                     and the whole-inflation buffers kept for reuse (whole_inflate.h), which
//                     decide what the next inflation may take
// It sits here, at the top of the core, because only from here every subsystem can be reached.
// Mutexes and caches that hold nothing a later run would see differently stay where they are.

#include <string>

namespace verify {

// Puts the whole session back to its start: every structure above, the accepted version
// document and the test knobs. Nothing on disk changes. No transfer or check may be running.
void ResetSession();

// One name=value line per value ResetSession resets ("shell.LauncherDir=", "verify.
// CheckResumeIndex=0", ...). Two sessions with the same description behave the same; the test
// listener compares it with a freshly reset one after every test.
std::string DescribeSession();

}  // namespace verify
