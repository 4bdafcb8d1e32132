#include "app/update_run.h"

#include "app/full_check.h"
#include "check/check_engine.h"
#include "check/run_outcome.h"
#include "pck/engine_state.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "shell/ui_calls.h"
#include "update/archive_conversion.h"
#include "update/downloads.h"
#include "update/game_launch.h"
#include "update/guild_icons.h"
#include "update/http_client.h"
#include "update/list_file.h"
#include "update/protect_key.h"
#include "update/self_update.h"
#include "update/signed_updates.h"

namespace verify {
namespace {

using shell::App;

using shell::Log;

void Fail(const std::string& text) { Log(text, shell::kRed, true); }

void PumpFor(uint64_t ms) {
  for (uint64_t until = platform::TickCount() + ms; platform::TickCount() < until;)
    platform::PumpAndWait();
}

// The version document's text: lines joined with CR LF after each.
std::vector<std::string> SplitLines(const std::string& text) {
  return update::SplitListLines(text);
}

size_t CountedLength(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& line : lines) n += platform::Utf8ToUtf16(line).size() + 2;
  return n;
}

}  // namespace

std::vector<std::string>& UpdateList() {
  static std::vector<std::string> list;
  return list;
}

void MergeUpdateList(const std::vector<std::string>& lines, std::vector<std::string>& update_list,
                     std::unordered_map<std::string, size_t>& index) {
  // A removed line is only marked (emptied: a kept line always has a name) and the list is
  // compacted once at the end, so that a list removing many names costs no more than reading it.
  size_t removed = 0;
  for (const std::string& line : lines) {
    std::string name, value;
    update::SplitListLine(line, name, value);
    if (name.empty()) continue;
    const std::string key = platform::LowerCase(name);
    auto found = index.find(key);
    if (found == index.end()) {
      if (value.empty()) continue;  // removing what was never listed changes nothing
      update_list.push_back(name + "=" + value);
      index[key] = update_list.size() - 1;
      continue;
    }
    const size_t at = found->second;
    if (!value.empty()) {
      std::string kept, old_value;
      update::SplitListLine(update_list[at], kept, old_value);
      update_list[at] = kept + "=" + value;
      continue;
    }
    update_list[at].clear();
    index.erase(found);
    ++removed;
  }
  if (removed == 0) return;
  // Where each kept line goes; the marked ones leave no gap.
  std::vector<size_t> moved_to(update_list.size());
  size_t next = 0;
  for (size_t i = 0; i < update_list.size(); ++i) {
    moved_to[i] = next;
    if (update_list[i].empty()) continue;
    if (next != i) update_list[next] = std::move(update_list[i]);
    ++next;
  }
  update_list.resize(next);
  for (auto& [key, at] : index) at = moved_to[at];
}

bool ProtectKeyStep() {
  const std::string password = platform::Utf8ToCp936(pck::Engine().ProtectPassword);
  // Decodes one published value; a value that does not give a usable record changes nothing, so
  // the last good records stay in force.
  auto decode = [&](const char* name, pck::ProtectKeyRec& record) {
    const std::string value = shell::VersionText(name);
    if (value.empty()) {
      Fail("Для продолжения работы укажите ключ защиты");
      return false;
    }
    pck::ProtectKeyRec decoded;
    if (!update::DecodeProtectKey(value, password, decoded)) {
      Fail("Ошибка расшифровки ключа защиты");
      const std::string problem = decoded.Problem();
      if (!problem.empty()) shell::TraceLog(std::string(name) + ": " + problem);
      return false;
    }
    record = decoded;
    return true;
  };
  pck::ProtectKeyRec record;
  if (!decode("ProtectKey", record)) return false;
  if (App().ProtectLevelMissing) {
    // A client shipped without PL: its archives say what they carry, so that they are read with
    // the record they were written with.
    App().ProtectLevel = update::ArchivesProtectLevel();
    App().ProtectLevelMissing = false;
  }
  if (record.Level <= App().ProtectLevel) {
    pck::Engine().ProtectRec = record;
    return true;
  }
  if (App().ProtectLevel > 0) {
    pck::ProtectKeyRec old_record;
    if (!decode("OldProtectKey", old_record)) return false;
    pck::Engine().OldProtectRec = old_record;
  }
  // Only now: archives must not be read with the new record before they are converted to it.
  pck::Engine().ProtectRec = record;
  // A conversion that failed ends the run: the archives it did not convert would not read.
  return update::ConvertArchives(pck::Engine().KEY_1, pck::Engine().KEY_2, pck::Engine().KEY_1,
                                 pck::Engine().KEY_2);
}

namespace {

// The run's steps after the general error handler is in place.
UpdateOutcome RunSteps(bool restart_after_self_update) {
  shell::AppState& app = App();
  // What this run came to; Version is written from it alone.
  RunOutcome outcome;
  shell::SetStopVisible(true);
  Log("Проверка обновлений...", shell::kLightOrange, true);

  if (app.TestVersion != 0) {
    app.LatestVersion = app.TestVersion;
    Log("Тестирование обновления ", shell::kWhite, true);
    Log(std::to_string(app.LatestVersion), shell::kAmber, false);
  } else {
    std::string text;
    try {
      text = update::DownloadText(shell::Servers().UpdateServerUrl +
                                  "version.ini?rand=" + update::RandValue());
    } catch (const std::exception&) {
      Fail("Ошибка соединения с сервером обновлений.");
      shell::SetStopVisible(false);
      return UpdateOutcome::kFailed;
    }
    // Nothing of a refused document is used, not even the server list.
    if (!update::AcceptVersionDocument(text)) {
      shell::SetStopVisible(false);
      return UpdateOutcome::kFailed;
    }
    app.VersionInfo = SplitLines(text);
    if (!text.empty() && CountedLength(app.VersionInfo) < 400) {
      shell::RefreshServerList();
      app.LatestVersion = shell::VersionValue("Version");
      app.LatestLauncherVersion = shell::VersionValue("LauncherVer");
      Log("версия " + std::to_string(app.LatestVersion), shell::kAmber, false);
    }
  }

  if (pck::Engine().ProtectionEnabled && !ProtectKeyStep()) {
    shell::SetStopVisible(false);
    return UpdateOutcome::kFailed;
  }
  update::RestoreArchives();

  if (update::LauncherUpdateWanted()) {
    update::SelfUpdateResult r = update::SelfUpdate(restart_after_self_update);
    if (r == update::SelfUpdateResult::kRestarted) return UpdateOutcome::kRestarted;
    if (r == update::SelfUpdateResult::kFailed) return UpdateOutcome::kFailed;
    // The terminal front end installed the window launcher and goes on with the run.
  }
  if (app.LatestVersion < 0) {
    shell::SetStopVisible(false);
    return UpdateOutcome::kFailed;
  }
  if (app.FirstRun > 0 &&
      shell::Confirm(
          "Вы запустили лаунчер первый раз. Для правильной работы, рекомендуется сделать "
          "полную проверку клиента.\r\nНачать проверку сейчас?",
          shell::ConfirmButtons::kOkCancel)) {
    return CheckButClick() ? UpdateOutcome::kUpdated : UpdateOutcome::kFailed;
  }
  if (app.CheckFails != 0) {
    if (shell::Confirm(
            "Предыдущая проверка была завершена не корректно.\r\nНачать проверку сейчас?",
            shell::ConfirmButtons::kOkCancel)) {
      return CheckButClick() ? UpdateOutcome::kUpdated : UpdateOutcome::kFailed;
    }
    if (outcome.WriteSetting(shell::setting::kCheckFails, 0)) app.CheckFails = 0;
  }
  if (!update::GuildIconStep() || app.StopRequested) return UpdateOutcome::kFailed;

  if (app.CurrentVersion >= app.LatestVersion) {
    Log("Обновление не требуется.", shell::kLightGreen, true);
    Log("Приятной игры", shell::kWhite, true);
    shell::SetStopVisible(false);
    return UpdateOutcome::kUpToDate;
  }
  if (!shell::Confirm("Последняя версия обновления " + std::to_string(app.LatestVersion) +
                          "\r\nНачать обновление сейчас?",
                      shell::ConfirmButtons::kOkCancel)) {
    Fail("Отмена обновления");
    return UpdateOutcome::kFailed;
  }

  std::unordered_map<std::string, size_t> index;
  std::vector<std::string>& list = UpdateList();
  Log("", shell::kWhite, true);
  const int current = app.CurrentVersion;
  const int latest = app.LatestVersion;
  for (int i = current + 1; i <= latest; ++i) {
    Log("Загрузка списка файлов ", shell::kLightOrange, false);
    Log(std::to_string(i - current), shell::kGreen, false);
    Log(" из ", shell::kLightOrange, false);
    Log(std::to_string(latest - current), shell::kGreen, false);
    Log("...", shell::kLightOrange, false);
    if (i < latest) Log("", shell::kWhite, true);
    const std::string name = "update" + std::to_string(i) + ".list";
    const std::string local = app.LauncherDir + name;
    bool ok = false;
    try {
      ok = update::GetBoundListFile(name, name, local);
      shell::SetStatusVisible(true);
    } catch (const std::exception&) {
      Fail("Ошибка загрузки файла");
      Fail("Обновления не были установлены!");
      shell::SetStopVisible(false);
      return UpdateOutcome::kFailed;
    }
    if (!ok) {
      // A list that does not match the signed document was reported as such, and only so.
      if (!update::ListMismatchReported())
        Fail(app.StopRequested ? "отменено" : "Ошибка соединения с сервером обновлений.");
      shell::SetStopVisible(false);
      return UpdateOutcome::kFailed;
    }
    PumpFor(1000);
    std::vector<std::string> buffer;
    bool read = false;
    try {
      read = update::ReadListFile(local, buffer, pck::Engine().ProtectRec);
    } catch (const std::exception&) {
      read = false;
    }
    if (!read) {
      Fail("Ошибка загрузки файла");
      return UpdateOutcome::kFailed;
    }
    platform::DeleteFile(local);
    MergeUpdateList(buffer, list, index);
  }
  if (list.empty()) {
    // Updates that change no file (or whose lists cancel out) are installed by saying so; the
    // engine has nothing to check.
    Fail(kEmptyListText);
    shell::SetStopVisible(false);
    if (!outcome.Commit(latest)) return UpdateOutcome::kFailed;
    Log(kUpdateFinalMsg, shell::kWhite, true);
  } else {
    if (!update::WaitGameClosed(update::kGameClient, true)) {
      Fail("Отмена обновления");
      return UpdateOutcome::kFailed;
    }
    RunCheckEngine(kUpdateFinalMsg, &list, "", outcome);
    shell::SetStopVisible(false);
    if (app.AppClosing) return UpdateOutcome::kFailed;
  }
  // Only a committed update counts as installed: an interrupted one is resumed by the next run.
  if (!outcome.committed()) return UpdateOutcome::kFailed;
  app.CurrentVersion = app.LatestVersion;
  shell::ShowVersionStatus();
  Log("Приятной игры", shell::kWhite, true);
  return UpdateOutcome::kUpdated;
}

}  // namespace

UpdateOutcome UpdateRun(bool restart_after_self_update) {
  shell::AppState& app = App();
  update::IdHTTP().SetConnectTimeout(7000);
  if (pck::Engine().ProtectionEnabled) {
    pck::Engine().ProtectPassword =
        shell::ReadSetting(shell::setting::kProtectPassword, update::kDefaultProtectPassword);
  }
  Checks().CheckResumeIndex = 0;
  Checks().CheckResumeList.clear();
  UpdateList().clear();
  app.LatestVersion = -1;
  try {
    return RunSteps(restart_after_self_update);
  } catch (const std::exception& e) {
    shell::ShowMessage(std::string("Download.") + e.what() +
                       "\r\nВозможно что-то блокирует доступ лаунчера в интернет.\r\nПопробуйте "
                       "повторить действие с выключенным антивирусом");
    return UpdateOutcome::kFailed;
  }
}

UpdateOutcome rbutClick(bool restart_after_self_update) {
  App().StopRequested = false;
  shell::SetControlsEnabled(false);
  UpdateOutcome outcome = UpdateRun(restart_after_self_update);
  shell::SetControlsEnabled(true);
  shell::SetStopVisible(false);
  return outcome;
}

}  // namespace verify
