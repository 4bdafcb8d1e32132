// The check engine's starter, and the engine's program-wide state.
#include "check/check_engine.h"

#include <memory>
#include <thread>

#include "check/check_reporter.h"
#include "check/check_run_config.h"
#include "check/full_check_thread.h"
#include "check/run_outcome.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "platform/dispatcher.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "update/archive_templates.h"
#include "update/md5.h"
#include "update/update_state.h"

namespace verify {

namespace {
CheckState g_checks;
}  // namespace

namespace hash_ahead {
std::atomic<int> g_worker_count{-1};
}  // namespace hash_ahead

CheckState& Checks() { return g_checks; }

void ResetCheckState() {
  g_checks.CheckResumeIndex = 0;
  g_checks.CheckResumeList.clear();
  g_checks.ArchiveOpenFailed = false;
  hash_ahead::g_worker_count = -1;
}

std::string DescribeCheckState() {
  return "verify.CheckResumeIndex=" + std::to_string(g_checks.CheckResumeIndex) +
         "\nverify.CheckResumeList=" + g_checks.CheckResumeList +
         "\nverify.ArchiveOpenFailed=" + std::to_string(g_checks.ArchiveOpenFailed) +
         "\nverify.HashAheadWorkerCount=" + std::to_string(hash_ahead::g_worker_count.load()) +
         "\n";
}

int HashAheadWorkers() {
  int n = hash_ahead::g_worker_count;
  if (n >= 0) return n;
  return platform::UsableProcessors();
}

bool HashAheadLightWorker() { return hash_ahead::g_worker_count < 0; }

std::string ResumeListIdentity(const std::string& final_msg, const std::vector<std::string>& list) {
  update::Md5 md5;
  for (const std::string& line : list) {
    md5.Update(line);
    md5.Update("\n");
  }
  return final_msg + ":" + md5.FinishHex();
}

CheckRunConfig ReadCheckRunConfig(const std::string& final_msg,
                                  const std::vector<std::string>* list,
                                  const std::string& handpath) {
  const shell::AppState& app = shell::App();
  CheckRunConfig config;
  config.final_msg = final_msg;
  config.list = list;
  config.handpath = handpath;
  config.client_dir = app.LauncherDir;
  config.latest_version = app.LatestVersion;
  config.debug_log = app.DebugLog;
  config.transfers =
      shell::setting::kDownloads.Clamp(shell::ReadSetting(shell::setting::kDownloads));
  const int32_t rate = shell::ReadSetting(shell::setting::kMaxDownloadRate);
  config.max_rate = rate > 0 ? static_cast<uint64_t>(rate) * 1024 : 0;
  config.connect_timeout_ms = net::IdHTTP().ConnectTimeout();
  config.read_timeout_ms = net::IdHTTP().ReadTimeout();
  config.server_base = shell::Servers().UpdateServerUrl;
  config.listed_changed = final_msg == kUpdateFinalMsg;
  config.archives = &update::Updater().ArchiveTemplates;
  config.resume_index = g_checks.CheckResumeIndex;
  config.resume_list = g_checks.CheckResumeList;
  config.hash_ahead_workers = HashAheadWorkers();
  config.hash_ahead_light = HashAheadLightWorker();
  config.protect = pck::Engine().ProtectRec;
  return config;
}

RunResult RunCheckEngine(const std::string& final_msg, const std::vector<std::string>* list,
                         const std::string& handpath) {
  RunOutcome outcome;
  return RunCheckEngine(final_msg, list, handpath, outcome);
}

RunResult RunCheckEngine(const std::string& final_msg, const std::vector<std::string>* list,
                         const std::string& handpath, RunOutcome& outcome) {
  UiCheckReporter reporter;
  return RunCheckEngine(ReadCheckRunConfig(final_msg, list, handpath), reporter, outcome);
}

RunResult RunCheckEngine(CheckRunConfig config, CheckReporter& reporter, RunOutcome& outcome) {
  shell::AppState& app = shell::App();
  shell::TraceLog("Check 1");
  if (config.latest_version < 0) {
    reporter.ErrorLine(kNoLatestVersionText);
    outcome.Fail(RunOutcome::What::kStep, "", "no version document");
    return RunResult::kNotStarted;
  }
  shell::TraceLog("Check 2");
  if (config.list == nullptr) {
    reporter.ErrorLine(kListInitFailedText);
    outcome.Fail(RunOutcome::What::kStep, "", "no list");
    return RunResult::kNotStarted;
  }
  shell::TraceLog("Check 3");
  if (config.list->empty()) {
    reporter.ErrorLine(kEmptyListText);
    outcome.Fail(RunOutcome::What::kStep, "", "empty list");
    return RunResult::kNotStarted;
  }
  shell::TraceLog("Check 4");
  reporter.StopVisible(true);
  app.CheckDone = false;
  // An archive that failed in an earlier run may have been repaired since; each run tries anew.
  g_checks.ArchiveOpenFailed = false;
  auto engine = std::make_shared<TFullCheckThread>(std::move(config), reporter, outcome);
  shell::TraceLog("Check 5");
  shell::TraceLog("Check 6");
  std::thread worker([engine] { engine->Execute(); });
  shell::TraceLog("Check 7");
  while (!app.CheckDone) platform::PumpAndWait();
  worker.join();
  engine->Finish();
  g_checks.CheckResumeIndex = engine->resume_index();
  g_checks.CheckResumeList = engine->resume_list();
  platform::PumpMainThread();
  reporter.StopVisible(false);
  reporter.ShowVersion();
  return engine->result();
}

}  // namespace verify
