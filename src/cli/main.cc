// launcher-cli: the launcher's update, full check and manual install without a window.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/startup.h"
#include "app/update_run.h"
#include "cli/launcher_terminal_ui.h"
#include "cli/subcommand.h"
#include "platform/arguments.h"
#include "platform/dispatcher.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/log_file.h"
#include "shell/settings.h"
#include "shell/single_copy.h"
#include "update/game_launch.h"
#include "update/self_update.h"

namespace {

constexpr const char* kUsage =
    "usage: launcher-cli [--root ROOT] update [--yes [--wait-game SECONDS]]\n"
    "       launcher-cli [--root ROOT] check [--yes [--wait-game SECONDS]]\n"
    "       launcher-cli [--root ROOT] install FOLDER [--yes [--wait-game SECONDS]]\n"
    "       launcher-cli [--root ROOT] --version\n"
    "\n"
    "  update   bring the client up to the newest published update\n"
    "  check    update, then verify the whole client and repair what differs\n"
    "  install  update, then install an update prepared in FOLDER (FOLDER\\element\\...)\n"
    "\n"
    "  --root ROOT  the launcher folder (launcher.ini and element/); default: this program's "
    "folder\n"
    "  --yes        answer every question with OK/Yes; retry failed transfers up to 3 times\n"
    "  --version    the program's version and launcher build, and the client it would serve:\n"
    "               its settings file, installed update and update server\n"
    "  --wait-game SECONDS\n"
    "               with --yes: how long to wait for a running game client to end before\n"
    "               giving up as cancelled (default 600)\n"
    "\n"
    "Ctrl-C stops the running operation in order (exit status 1); a second one ends the\n"
    "program at once.\n";

struct Command {
  const char* name;
  size_t folders;  // FOLDER arguments after the name
};

constexpr Command kCommands[] = {{"update", 0}, {"check", 0}, {"install", 1}};

struct Args {
  std::string root;
  std::string command;
  std::string folder;
  bool yes = false;
  bool version = false;
  int wait_game_s = 600;
};

// A whole number of seconds, 0 to a day.
bool ParseSeconds(const std::string& text, int& seconds) {
  // Six digits at most keep the value under a million, so std::stoi can neither overflow nor
  // throw. Signs and spaces are refused as well.
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // Stored before the range check: "90000" leaves 90000 in seconds and returns false, so a caller
  // must not use the value after a failure.
  seconds = std::stoi(text);
  return seconds <= 86400;
}

bool Parse(int argc, char** argv, Args& args, std::string& error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--yes" || a == "-y") {
      args.yes = true;
    } else if (cli::IsVersionOption(a)) {
      args.version = true;
    } else if (a == "--root") {
      if (i + 1 >= argc) {
        error = "--root needs a folder";
        return false;
      }
      args.root = argv[++i];
    } else if (a.rfind("--root=", 0) == 0) {
      args.root = a.substr(7);
    } else if (a == "--wait-game" || a.rfind("--wait-game=", 0) == 0) {
      std::string value;
      if (a == "--wait-game") {
        if (i + 1 >= argc) {
          error = "--wait-game needs a number of seconds";
          return false;
        }
        value = argv[++i];
      } else {
        value = a.substr(12);
      }
      if (!ParseSeconds(value, args.wait_game_s)) {
        error = "--wait-game needs a number of seconds from 0 to 86400, not " + value;
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (args.version) return true;  // whatever command is named, --version answers
  if (positional.empty()) {
    error = "no command given";
    return false;
  }
  const Command* command = cli::FindTool(kCommands, positional[0]);
  if (command == nullptr) {
    error = "unknown command " + positional[0];
    if (const Command* nearest = cli::NearestTool(kCommands, positional[0])) {
      error += std::string(", did you mean \"") + nearest->name + "\"?";
    }
    return false;
  }
  args.command = command->name;
  if (positional.size() != 1 + command->folders) {
    error = command->folders > 0 ? std::string(command->name) + " needs exactly one FOLDER"
                                 : "unexpected argument " + positional[1];
    return false;
  }
  if (command->folders > 0) args.folder = positional[1];
  return true;
}

std::string RootOf(const Args& args) {
  return args.root.empty() ? platform::ExecutableDir()
                           : platform::WithTrailingSeparator(platform::ProgramPath(args.root));
}

// --version: the program, then what it would work on in ROOT. Reads launcher.ini and nothing
// else; takes no guard, so it answers beside a running launcher too.
int ShowVersion(const Args& args) {
  std::string text = cli::VersionLine("launcher-cli");
  const std::string ini_path = RootOf(args) + shell::kSettingsFile;
  text += "settings file: " + platform::DisplayPath(platform::NativePath(ini_path));
  if (!platform::FileExists(ini_path)) {
    std::fputs((text + " (not found)\n").c_str(), stdout);
    return cli::kExitOk;
  }
  const shell::IniFile ini = shell::IniFile::Load(platform::NativePath(ini_path));
  namespace s = shell::setting;
  text += "\ninstalled update: " + std::to_string(shell::ReadSetting(ini, s::kVersion));
  const int own = std::stoi(shell::kLauncherBuild);
  const int installed =
      ini.ReadInteger(s::kLauncherBuild.row.section, s::kLauncherBuild.row.key, own);
  if (installed > own) {
    text += "\ninstalled window launcher build: " + std::to_string(installed);
  }
  int count = ini.ReadInteger(s::kServerCount.row.section, s::kServerCount.row.key, 0);
  if (count < 1) {
    text += "\nupdate server: none configured";
  } else {
    count = s::kServerCount.Clamp(count);
    int current = shell::ReadSetting(ini, s::kCurrentServer);
    if (current < 1 || current > count) current = 1;  // as the launcher selects it
    const std::string host =
        ini.ReadString(shell::kUpdateServers, shell::SettingKey(s::kUpdateServerHost.row, current),
                       s::kUpdateServerHost.row.text_default);
    const std::string name =
        ini.ReadString(shell::kUpdateServers, shell::SettingKey(s::kUpdateServerName.row, current),
                       s::kUpdateServerName.row.text_default);
    text += "\nupdate server: " + name + " " + host + " (" + std::to_string(current) + " of " +
            std::to_string(count) + ")";
  }
  std::fputs((text + "\n").c_str(), stdout);
  return cli::kExitOk;
}

int Run(const Args& args) {
  cli::LauncherTerminalUi ui(cli::LauncherTerminalUi::Detect(args.yes));
  shell::SetUi(&ui);
  platform::SetMainThread();
  int status = cli::kExitFailed;
  // Nobody answers "close the game" with --yes: wait for the game instead.
  if (args.yes) update::SetUnattendedGameWait(std::chrono::seconds(args.wait_game_s));
  // The command ends by itself once its operation has returned; nothing is cut short.
  shell::SetTerminateHandler([] {});
  // Ctrl-C presses the stop button: the operation ends in order (a second one ends the program).
  // Each operation clears the stop as it starts, as the window's buttons do; an interrupt stays a
  // stop for the rest of the command, asked again at every turn of the main thread's waits.
  platform::CatchInterrupts(&shell::App().StopRequested);
  bool interrupt_said = false;
  platform::SetFrontEndPump([&interrupt_said, &ui] {
    if (!platform::Interrupted()) return;
    shell::App().StopRequested = true;
    if (!interrupt_said) {
      interrupt_said = true;
      ui.ShowMessage("launcher-cli: stopping (Ctrl-C again ends the program at once)");
    }
  });
  // The window launcher's guard: one copy of either program per client folder.
  platform::TiaSingleCopyApp guard;
  guard.SetWarning([&ui](const std::string& text, const std::string& caption) {
    ui.ShowWarning(text, caption);
  });
  try {
    const std::string root = RootOf(args);
    const bool only_copy =
        guard.Test(shell::SingleCopyName(root), "Ardeven Launcher", true, true, true);
    if (only_copy && !guard.Problem().empty()) {
      std::fprintf(stderr, "launcher-cli: running without the single-instance guard: %s\n",
                   guard.Problem().c_str());
    }
    if (only_copy && verify::StartLauncher(root) && verify::CheckClientFolder()) {
      update::StartupCleanup();
      // `check` runs the full check itself: the update run must not offer it too (first start,
      // interrupted check), or the client would be checked twice. The check still sees both.
      shell::AppState& app = shell::App();
      const int first_run = app.FirstRun, check_fails = app.CheckFails;
      if (args.command == "check") app.FirstRun = app.CheckFails = 0;
      verify::UpdateOutcome outcome = verify::rbutClick(false);
      if (args.command == "check") {
        app.FirstRun = first_run;
        app.CheckFails = check_fails;
      }
      bool updated =
          outcome == verify::UpdateOutcome::kUpToDate || outcome == verify::UpdateOutcome::kUpdated;
      if (platform::Interrupted()) {
        // Stopped: the command's own operation does not start.
      } else if (args.command == "update") {
        status = updated ? cli::kExitOk : cli::kExitFailed;
      } else if (args.command == "check") {
        status = verify::CheckButClick() ? cli::kExitOk : cli::kExitFailed;
      } else {
        status = verify::ManualInstallFrom(platform::ProgramPath(args.folder)) ? cli::kExitOk
                                                                               : cli::kExitFailed;
      }
    }
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
    ui.Finish();
    std::fprintf(stderr, "launcher-cli: %s\n", e.what());
    status = cli::kExitFailed;
  }
  if (platform::Interrupted()) {
    ui.Finish();
    std::fputs("launcher-cli: stopped by an interrupt\n", stderr);
    status = cli::kExitFailed;
  }
  platform::SetFrontEndPump(nullptr);
  ui.Finish();
  shell::SetUi(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  platform::Utf8Arguments(argc, argv);
  std::setlocale(LC_ALL, "");
  for (int i = 1; i < argc; ++i) {
    if (cli::IsHelpOption(argv[i])) {
      std::fputs(kUsage, stdout);
      return cli::kExitOk;
    }
  }
  Args args;
  std::string error;
  if (!Parse(argc, argv, args, error)) return cli::UsageError("launcher-cli", error, kUsage);
  if (args.version) return ShowVersion(args);
  return Run(args);
}
