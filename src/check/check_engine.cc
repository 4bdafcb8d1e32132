// The check engine's starter, and the engine's program-wide state.
#include "check/check_engine.h"

#include <memory>
#include <thread>

#include "check/full_check_thread.h"
#include "check/run_outcome.h"
#include "platform/dispatcher.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "update/md5.h"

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

RunResult RunCheckEngine(const std::string& final_msg, const std::vector<std::string>* list,
                         const std::string& handpath) {
  RunOutcome outcome;
  return RunCheckEngine(final_msg, list, handpath, outcome);
}

RunResult RunCheckEngine(const std::string& final_msg, const std::vector<std::string>* list,
                         const std::string& handpath, RunOutcome& outcome) {
  shell::AppState& app = shell::App();
  shell::TraceLog("Check 1");
  if (app.LatestVersion < 0) {
    shell::LogMessage(kNoLatestVersionText, shell::kRed, shell::kPlain, true);
    outcome.Fail(RunOutcome::What::kStep, "", "no version document");
    return RunResult::kNotStarted;
  }
  shell::TraceLog("Check 2");
  if (list == nullptr) {
    shell::LogMessage(kListInitFailedText, shell::kRed, shell::kPlain, true);
    outcome.Fail(RunOutcome::What::kStep, "", "no list");
    return RunResult::kNotStarted;
  }
  shell::TraceLog("Check 3");
  if (list->empty()) {
    shell::LogMessage(kEmptyListText, shell::kRed, shell::kPlain, true);
    outcome.Fail(RunOutcome::What::kStep, "", "empty list");
    return RunResult::kNotStarted;
  }
  shell::TraceLog("Check 4");
  shell::SetStopVisible(true);
  app.CheckDone = false;
  // An archive that failed in an earlier run may have been repaired since; each run tries anew.
  g_checks.ArchiveOpenFailed = false;
  auto engine = std::make_shared<TFullCheckThread>();
  shell::TraceLog("Check 5");
  engine->final_msg = final_msg;
  engine->handpath = handpath;
  engine->md5list = list;
  engine->outcome = &outcome;
  shell::TraceLog("Check 6");
  std::thread worker([engine] { engine->Execute(); });
  shell::TraceLog("Check 7");
  while (!app.CheckDone) platform::PumpAndWait();
  worker.join();
  platform::PumpMainThread();
  shell::SetStopVisible(false);
  shell::ShowVersionStatus();
  return engine->result();
}

}  // namespace verify
