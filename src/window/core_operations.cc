/*
 * Binds the main window's buttons to the functions behind them; the results of the update and the
 * check are dropped.
 */
#include "app/commands.h"
#include "app/update_run.h"
#include "shell/app_state.h"
#include "update/game_launch.h"
#include "update/guild_icons.h"
#include "window/launcher_operations.h"

namespace window {

LauncherOperations CoreOperations() {
  LauncherOperations ops;
  ops.update = [] { verify::UpdateRun(); };
  ops.check = [] { verify::CheckButClick(); };
  ops.hand_install = [] { verify::ManualInstall(); };
  // GuildIconVer is read at the click, not when the table is built.
  ops.refresh_guild_icons = [] { update::RefreshGuildIcons(shell::App().GuildIconVer); };
  ops.play = [] { update::PlayBtnClick(); };
  ops.open_register = [] { update::RegBtnClick(); };
  ops.open_forum = [] { update::ForumBtnClick(); };
  return ops;
}

}  // namespace window
