#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace update {

inline constexpr const char* kGameClient = "elementclient.exe";
inline constexpr const char* kGameCommandLine = "startbypatcher game:cpw";

// The start-error text for a shell result code, or empty for a code without one.
std::string StartErrorText(int code);

// Starts `exe` from LauncherDir + "element\" with `command_line`. A missing program shows
// `own_message` when `use_own_message`, otherwise "<exe> не найден!"; a refused start shows
// "Ошибка запуска клиента игры: <code>\n\r<text>". With `terminate` the program ends afterwards,
// also after an error, once the message has been closed.
void StartClientProgram(const std::string& exe, const std::string& command_line, bool terminate,
                        bool use_own_message, const std::string& own_message);

// Deletes `path` + the companion-file suffix if it exists; failures are ignored.
void DeleteSuffixedFile(const std::string& path);

// The companion-file suffix (stored scrambled).
std::string CompanionSuffix();

// True when no process named `exe` runs (any more); false when the user gave up. While it runs,
// asks "Закройте игру перед началом установки обновления" with OK and Cancel. In an unattended
// run (SetUnattendedGameWait) it asks nothing: it says once what it waits for, looks for the game
// every kGameWaitPoll, and gives up (false) when the limit has passed or a stop was asked.
bool WaitGameClosed(const std::string& exe, bool ask);

inline constexpr std::chrono::milliseconds kGameWaitPoll{2000};

// A front end whose questions nobody answers (launcher-cli --yes) waits at most `limit` for the
// game to end instead of asking; nothing: ask.
void SetUnattendedGameWait(std::optional<std::chrono::seconds> limit);

// The buttons of the main window.
void PlayBtnClick();
void RegBtnClick();
void ForumBtnClick();

// The registration page and forum addresses built from their settings (a host, or a whole
// http(s) address).
std::string RegisterPageUrl();
std::string ForumPageUrl();

}  // namespace update
