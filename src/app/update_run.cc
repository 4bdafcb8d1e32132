#include "app/update_run.h"

#include "app/app_texts.h"
#include "app/full_check.h"
#include "check/check_engine.h"
#include "check/run_outcome.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "net/transfer_limits.h"
#include "pck/engine_state.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "shell/ui_calls.h"
#include "update/archive_conversion.h"
#include "update/delta_updates.h"
#include "update/game_launch.h"
#include "update/guild_icons.h"
#include "update/list_file.h"
#include "update/protect_key.h"
#include "update/remembered_key.h"
#include "update/self_update.h"
#include "update/signed_updates.h"
#include "update/update_texts.h"

namespace verify {
namespace {

using shell::App;

using shell::Log;

void Fail(const std::string& text) { Log(text, shell::kRed, true); }

void PumpFor(uint64_t ms) {
  for (uint64_t until = platform::TickCount() + ms; platform::TickCount() < until;)
    platform::PumpAndWait();
}

// A list just written may still be held by another program (a virus scanner reads each new file
// on Windows): the run waits while the list cannot be opened for reading, up to a second, rather
// than a whole second for every list.
constexpr uint64_t kListHeldWaitMs = 1000;

void WaitUntilReadable(const std::string& path) {
  for (const uint64_t until = platform::TickCount() + kListHeldWaitMs;;) {
    try {
      platform::FileStream::Open(path, platform::OpenMode::kReadShared);
      return;
    } catch (const std::exception&) {
    }
    if (platform::TickCount() >= until) return;  // the reading that follows says why
    PumpFor(20);
  }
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

namespace {

uint32_t NameHash(std::string_view key) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h;
}

std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

}  // namespace

UpdateListMerge::UpdateListMerge(std::vector<std::string>& list)
    : list_(list), bound_(net::Limits().list_held) {}

size_t UpdateListMerge::Probe(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.at == kFree) return i;
    if (slot.at != kGone && slot.hash == hash &&
        platform::LowerCase(NameOf(list_[slot.at])) == key) {
      return i;
    }
  }
}

void UpdateListMerge::Rehash(size_t size) {
  std::vector<Slot> old(size);
  old.swap(slots_);
  taken_ = 0;
  const size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.at == kFree || slot.at == kGone) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].at != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
    ++taken_;
  }
}

size_t UpdateListMerge::Find(std::string_view name) const {
  if (slots_.empty()) return std::string::npos;
  const std::string key = platform::LowerCase(name);
  const Slot& slot = slots_[Probe(key, NameHash(key))];
  return slot.at == kFree ? std::string::npos : slot.at;
}

bool UpdateListMerge::Add(std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return true;  // no name: nothing to merge
  const bool removal = eq + 1 == line.size();
  const std::string key = platform::LowerCase(std::string_view(line).substr(0, eq));
  const uint32_t hash = NameHash(key);
  // At most three quarters of the slots taken, so that probes stay short; a new table is half
  // full at most.
  if ((taken_ + 1) * 4 > slots_.size() * 3) {
    size_t size = 1024;
    while (size < (list_.size() - removed_ + 1) * 2) size *= 2;
    Rehash(size);
  }
  const size_t i = Probe(key, hash);
  // The lines, and the index over them.
  auto within = [&](uint64_t held) { return held + slots_.size() * sizeof(Slot) <= bound_; };
  if (slots_[i].at == kFree) {
    if (removal) return true;  // removing what was never listed changes nothing
    const uint64_t cost = update::HeldListLineBytes(line.size());
    if (!within(held_ + cost)) return false;
    // Grown by a quarter at a time: doubling would, at its worst, hold half as much again.
    if (list_.size() == list_.capacity()) list_.reserve(list_.size() + list_.size() / 4 + 1024);
    list_.push_back(std::move(line));
    slots_[i] = {static_cast<uint32_t>(list_.size() - 1), hash};
    ++taken_;
    held_ += cost;
    return true;
  }
  std::string& kept = list_[slots_[i].at];
  const uint64_t old_cost = update::HeldListLineBytes(kept.size());
  if (removal) {
    // Marked (a kept line always has a name) until the list ends; its string stays till then.
    std::string().swap(kept);
    slots_[i].at = kGone;
    held_ = held_ - old_cost + sizeof(std::string);
    ++removed_;
    return true;
  }
  // The first spelling of the name stays.
  line.replace(0, eq, NameOf(kept));
  const uint64_t cost = update::HeldListLineBytes(line.size());
  if (!within(held_ - old_cost + cost)) return false;
  kept = std::move(line);
  held_ = held_ - old_cost + cost;
  return true;
}

void UpdateListMerge::EndList() {
  if (removed_ == 0) return;
  // Where each kept line goes; the marked ones leave no gap.
  std::vector<uint32_t> moved_to(list_.size());
  size_t next = 0;
  for (size_t i = 0; i < list_.size(); ++i) {
    moved_to[i] = static_cast<uint32_t>(next);
    if (list_[i].empty()) continue;
    if (next != i) list_[next] = std::move(list_[i]);
    ++next;
  }
  list_.resize(next);
  for (Slot& slot : slots_) {
    if (slot.at != kFree && slot.at != kGone) slot.at = moved_to[slot.at];
  }
  held_ -= removed_ * sizeof(std::string);
  removed_ = 0;
  Rehash(slots_.size());  // the removed lines' slots are free again
}

bool MergeUpdateList(const std::vector<std::string>& lines, UpdateListMerge& merge) {
  for (std::string line : lines) {
    if (!merge.Add(line)) return false;
  }
  merge.EndList();
  return true;
}

bool ProtectKeyStep() {
  const std::string password = platform::Utf8ToCp936(pck::Engine().ProtectPassword);
  // Decodes one published value; a value that does not give a usable record changes nothing, so
  // the last good records stay in force.
  auto decode = [&](const char* name, pck::ProtectKeyRec& record) {
    const std::string value = shell::VersionText(name);
    if (value.empty()) {
      Fail(kProtectKeyMissingText);
      return false;
    }
    pck::ProtectKeyRec decoded;
    if (!update::DecodeProtectKey(value, password, decoded)) {
      Fail(kProtectKeyDecodeFailedText);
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
  Log(kCheckingUpdatesText, shell::kLightOrange, true);

  if (app.TestVersion != 0) {
    app.LatestVersion = app.TestVersion;
    Log(kTestingUpdateText, shell::kWhite, true);
    Log(std::to_string(app.LatestVersion), shell::kAmber, false);
  } else {
    std::string text;
    try {
      text = net::DownloadText(shell::Servers().UpdateServerUrl +
                               "version.ini?rand=" + net::RandValue());
    } catch (const std::exception&) {
      Fail(shell::kConnectionErrorText);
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
      Log(LatestVersionText(app.LatestVersion), shell::kAmber, false);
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
  if (app.FirstRun > 0 && shell::Confirm(kFirstRunQuestion, shell::ConfirmButtons::kOkCancel)) {
    return CheckButClick() ? UpdateOutcome::kUpdated : UpdateOutcome::kFailed;
  }
  if (app.CheckFails != 0) {
    if (shell::Confirm(kUnfinishedCheckQuestion, shell::ConfirmButtons::kOkCancel)) {
      return CheckButClick() ? UpdateOutcome::kUpdated : UpdateOutcome::kFailed;
    }
    if (outcome.WriteSetting(shell::setting::kCheckFails, 0)) app.CheckFails = 0;
  }
  if (!update::GuildIconStep() || app.StopRequested) return UpdateOutcome::kFailed;

  if (app.CurrentVersion >= app.LatestVersion) {
    Log(kUpToDateText, shell::kLightGreen, true);
    Log(kEnjoyGameText, shell::kWhite, true);
    shell::SetStopVisible(false);
    return UpdateOutcome::kUpToDate;
  }
  if (!shell::Confirm(StartUpdateQuestion(app.LatestVersion), shell::ConfirmButtons::kOkCancel)) {
    Fail(update::kUpdateCancelledText);
    return UpdateOutcome::kFailed;
  }

  std::vector<std::string>& list = UpdateList();
  UpdateListMerge merge(list);
  Log("", shell::kWhite, true);
  const int current = app.CurrentVersion;
  const int latest = app.LatestVersion;
  for (int i = current + 1; i <= latest; ++i) {
    Log(kLoadingListLabel, shell::kLightOrange, false);
    Log(std::to_string(i - current), shell::kGreen, false);
    Log(kOfLabel, shell::kLightOrange, false);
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
      Fail(kFileDownloadFailedText);
      Fail(kNotInstalledText);
      shell::SetStopVisible(false);
      return UpdateOutcome::kFailed;
    }
    if (!ok) {
      // A list that does not match the signed document was reported as such, and only so.
      if (!update::ListMismatchReported())
        Fail(app.StopRequested ? shell::kStepCancelled : shell::kConnectionErrorText);
      shell::SetStopVisible(false);
      return UpdateOutcome::kFailed;
    }
    WaitUntilReadable(local);
    // Each line goes into the merge as it is read: the list is held once, merged.
    bool read = false;
    try {
      read = update::ReadListLines(local, pck::Engine().ProtectRec,
                                   [&](std::string& line) { return merge.Add(line); });
    } catch (const std::exception&) {
      read = false;
    }
    if (!read) {
      Fail(kFileDownloadFailedText);
      return UpdateOutcome::kFailed;
    }
    platform::DeleteFile(local);
    merge.EndList();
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
      Fail(update::kUpdateCancelledText);
      return UpdateOutcome::kFailed;
    }
    // The releases' patches stand in for whole copies where the player's files are their bases.
    update::LoadRunPatches(current + 1, latest);
    RunCheckEngine(kUpdateFinalMsg, &list, "", outcome);
    update::ResetRunPatches();
    shell::SetStopVisible(false);
    if (app.AppClosing) return UpdateOutcome::kFailed;
  }
  // Only a committed update counts as installed: an interrupted one is resumed by the next run.
  if (!outcome.committed()) return UpdateOutcome::kFailed;
  app.CurrentVersion = app.LatestVersion;
  shell::ShowVersionStatus();
  Log(kEnjoyGameText, shell::kWhite, true);
  return UpdateOutcome::kUpdated;
}

}  // namespace

UpdateOutcome UpdateRun(bool restart_after_self_update) {
  shell::AppState& app = App();
  net::IdHTTP().SetConnectTimeout(7000);
  if (pck::Engine().ProtectionEnabled) {
    pck::Engine().ProtectPassword =
        shell::ReadSetting(shell::setting::kProtectPassword, update::kDefaultProtectPassword);
  }
  Checks().CheckResumeIndex = 0;
  Checks().CheckResumeList.clear();
  UpdateList().clear();
  app.LatestVersion = -1;
  try {
    const UpdateOutcome outcome = RunSteps(restart_after_self_update);
    // The key of a run that reached its end is the one the client's archives carry now: kept for
    // work without the server. A run that failed or was cancelled leaves launcher.ini alone.
    const bool done = outcome == UpdateOutcome::kUpToDate || outcome == UpdateOutcome::kUpdated;
    if (done && pck::Engine().ProtectionEnabled && app.TestVersion == 0) {
      update::RememberProtectKey(shell::VersionText("ProtectKey"));
    }
    return outcome;
  } catch (const std::exception& e) {
    shell::ShowMessage(BlockedDownloadText(shell::LoggedErrorText(e)));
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
