#pragma once

#include <functional>

namespace window {

// The long operations and links that the main window's buttons start. The program wires the
// core's operations in; tests wire fakes. An operation left empty makes its button do nothing.
// Every operation runs on the main thread and keeps the window responsive by pumping events
// while its workers run; it reports through the ui port.
struct LauncherOperations {
  // The update run. The update button clears StopRequested, disables the action buttons, runs
  // it, then enables the buttons again and hides the stop button.
  std::function<void()> update;
  // The full check command (it manages the buttons and the stop button itself).
  std::function<void()> check;
  // The manual install from a folder (it asks for the folder through the ui port).
  std::function<void()> hand_install;
  // The guild icon refresh with the installed GuildIconVer. The button asks first, disables the
  // action buttons around it and shows the version line afterwards.
  std::function<void()> refresh_guild_icons;
  // Starts the game client (messages through the ui port); the launcher ends afterwards.
  std::function<void()> play;
  // Open the registration page and the forum in the browser.
  std::function<void()> open_register;
  std::function<void()> open_forum;
};

// The core's operations behind the main window's buttons.
LauncherOperations CoreOperations();

}  // namespace window
