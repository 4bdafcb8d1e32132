// A stand-in launcher for the self-update tests: a real program of the system under test, so that
// the test sees what the operating system allows a running launcher file and a started one.
//
//   launcher_stand_in hold   the running old launcher: writes "holding" beside itself, stays until
//                            a file "quit" appears there (at most a minute), writes "held-done".
//   launcher_stand_in        a freshly installed launcher starting: takes the single-instance
//                            guard of its folder, waits for "held-done" (the old copy has ended),
//                            does the start-up clean-up and writes "report": "guard free" or
//                            "guard held", then "old deleted" or "old left".
// The guard's folder (where the system needs one) is "run" beside it.

#include <chrono>
#include <string>
#include <thread>

#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "platform/single_instance_test_helper.h"
#include "shell/app_state.h"
#include "shell/single_copy.h"
#include "update/self_update.h"

namespace {

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    if (platform::FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetMainThread();
  const std::string dir = platform::ExecutableDir();
  if (argc > 1 && std::string(argv[1]) == "hold") {
    platform::WriteFileAtomically(dir + "holding", "");
    bool asked = WaitForFile(dir + "quit");
    platform::WriteFileAtomically(dir + "held-done", "");
    return asked ? 0 : 1;
  }
  shell::App().LauncherDir = dir;
  platform::SetRuntimeDirForTesting(platform::NativePath(dir + "run"));
  platform::TiaSingleCopyApp guard;
  const bool only_copy =
      guard.Test(shell::SingleCopyName(dir), "Ardeven Launcher", false, false, false);
  WaitForFile(dir + "held-done");
  update::StartupCleanup();
  const bool old_left = platform::FileExists(dir + platform::LauncherFileName() + ".old");
  platform::WriteFileAtomically(dir + "report",
                                std::string(only_copy ? "guard free" : "guard held") +
                                    (old_left ? ", old left" : ", old deleted"));
  return 0;
}
