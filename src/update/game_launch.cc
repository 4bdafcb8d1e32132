#include "update/game_launch.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "update/game_launch_test_helper.h"
#include "update/hidden_string.h"
#include "update/running_game_text.h"
#include "update/update_state.h"
#include "update/update_texts.h"

namespace update {
namespace {

// ".patch-companion", scrambled.
constexpr const char* kScrambledSuffix =
    "3546343733373033353132343544334230413534323231423235354430323146";

const std::map<int, std::string>& StartErrors() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> rows;
    for (const StartError& row : kStartErrors) rows.emplace(row.code, row.text);
    return rows;
  }();
  return table;
}

// The stand-ins of game_launch_test_helper.h; empty (always, in the programs): the real ones.
struct GameWaitStandIns {
  std::function<bool(std::string_view)> process_lookup;
  std::function<void(std::chrono::milliseconds)> pause;
};
GameWaitStandIns& StandIns() {
  static GameWaitStandIns stand_ins;
  return stand_ins;
}

bool GameRunning(const std::string& exe) {
  const auto& lookup = StandIns().process_lookup;
  return lookup ? lookup(exe) : platform::IsProcessRunning(exe);
}

// Which process is taken for the game, on a line of its own after the question: the player may
// not know it runs (another copy elsewhere on the machine, a leftover of a crash).
std::string RunningGameLine(const std::string& exe) {
  if (StandIns().process_lookup) return {};
  const std::optional<platform::RunningProcess> game = platform::FindRunningProcess(exe);
  if (!game) return {};
  return RunningGameText(game->path.empty() ? exe : platform::DisplayPath(game->path), game->pid);
}

// Waits `period` while the main thread keeps serving its queue.
void Pause(std::chrono::milliseconds period) {
  if (const auto& pause = StandIns().pause) return pause(period);
  const uint64_t until = platform::TickCount() + static_cast<uint64_t>(period.count());
  while (platform::TickCount() < until) platform::PumpAndWait(std::chrono::milliseconds(50));
}

// Nobody is there to answer: the game is looked for every kGameWaitPoll until it has ended
// (true) or `limit` has passed or a stop was asked (false).
bool WaitUnattended(const std::string& exe, std::chrono::seconds limit) {
  shell::ShowMessage(GameWaitText(RunningGameLine(exe), limit.count()));
  const std::chrono::milliseconds total = limit;
  for (std::chrono::milliseconds waited{0}; waited < total;) {
    const std::chrono::milliseconds step =
        std::min<std::chrono::milliseconds>(kGameWaitPoll, total - waited);
    Pause(step);
    waited += step;
    if (!GameRunning(exe)) return true;
    if (shell::App().StopRequested || shell::App().AppClosing) return false;
  }
  return false;
}

// A setting that holds a host becomes scheme + host + path; a whole http(s) address stays.
std::string PageUrl(const std::string& setting, const char* scheme, const char* path) {
  // Anything containing "://" passes through unchanged, so `scheme` and `path` apply only to a
  // bare host.
  if (setting.find("://") != std::string::npos) return setting;
  return std::string(scheme) + setting + path;
}

}  // namespace

std::string StartErrorText(int code) {
  auto it = StartErrors().find(code);
  return it == StartErrors().end() ? std::string() : it->second;
}

std::string CompanionSuffix() { return DecodeHiddenString(kScrambledSuffix); }

// Building the suffix is inside the try as well, so an exception from decoding it is swallowed
// like a failed deletion.
void DeleteSuffixedFile(const std::string& path) {
  try {
    const std::string companion = path + CompanionSuffix();
    if (platform::FileExists(companion)) platform::DeleteFile(companion);
  } catch (const std::exception&) {
    // The game starts all the same.
  }
}

void StartClientProgram(const std::string& exe, const std::string& command_line, bool terminate,
                        bool use_own_message, const std::string& own_message) {
  const std::string dir = shell::App().LauncherDir + "element\\";
  const std::string path = dir + exe;
  if (platform::FileExists(path)) {
    DeleteSuffixedFile(path);
    int code = platform::StartProgram(path, command_line, dir, shell::RunnerSetting());
    if (code <= 32) {
      std::string text = GameStartFailedText(code, StartErrorText(code));
      shell::ShowMessage(text);
    }
  } else {
    shell::ShowMessage(use_own_message ? own_message : ProgramNotFoundText(exe));
  }
  if (terminate) shell::TerminateProgram();
}

bool WaitGameClosed(const std::string& exe, bool ask) {
  if (!GameRunning(exe)) return true;
  if (!ask) return false;
  if (const auto limit = Updater().GameWaitLimit) return WaitUnattended(exe, *limit);
  do {
    if (!shell::Confirm(kCloseGameText + RunningGameLine(exe), shell::ConfirmButtons::kOkCancel)) {
      return false;
    }
  } while (GameRunning(exe));
  return true;
}

void SetUnattendedGameWait(std::optional<std::chrono::seconds> limit) {
  Updater().GameWaitLimit = limit;
}

void SetProcessLookupForTesting(std::function<bool(std::string_view)> lookup) {
  StandIns().process_lookup = std::move(lookup);
}

void SetGameWaitPauseForTesting(std::function<void(std::chrono::milliseconds)> pause) {
  StandIns().pause = std::move(pause);
}

bool ProcessLookupSetForTesting() { return static_cast<bool>(StandIns().process_lookup); }
bool GameWaitPauseSetForTesting() { return static_cast<bool>(StandIns().pause); }

std::string RegisterPageUrl() {
  return PageUrl(shell::RegisterUrlSetting(), "http://", "/register.php");
}

std::string ForumPageUrl() { return PageUrl(shell::ForumUrlSetting(), "https://", "/forum"); }

// Passing true for `terminate` ends the launcher whether or not the client started; the empty last
// argument is ignored because `use_own_message` is false.
void PlayBtnClick() { StartClientProgram(kGameClient, kGameCommandLine, true, false, ""); }

void RegBtnClick() { platform::ShellOpen(RegisterPageUrl()); }

void ForumBtnClick() { platform::ShellOpen(ForumPageUrl()); }

}  // namespace update
