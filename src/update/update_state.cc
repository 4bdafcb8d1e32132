#include "update/update_state.h"

#include <sstream>

#include "net/transfer_limits_test_helper.h"
#include "update/delta_updates.h"
#include "update/download_workers.h"
#include "update/downloads_test_helper.h"
#include "update/game_launch_test_helper.h"
#include "update/http_client.h"
#include "update/http_client_test_helper.h"
#include "update/self_update_test_helper.h"
#include "update/signed_updates.h"

namespace update {
namespace {
UpdateState g_update;
}  // namespace

UpdateState& Updater() { return g_update; }

namespace {
std::string DescribeLimits() {
  const TransferLimits l = Limits();
  std::ostringstream out;
  out << l.copy_body << ' ' << l.list_body << ' ' << l.list_held << ' ' << l.launcher_body << ' '
      << l.signature_body << ' ' << l.icon_picture_body << ' ' << l.icon_index_body << ' '
      << l.refused_body << ' ' << l.rate_floor << ' ' << l.expand_floor << ' ' << l.expand_ratio
      << ' ' << l.expand_cap;
  return out.str();
}
}  // namespace

void ResetUpdateState() {
  UpdateState& u = g_update;
  u.ArchiveTemplates.clear();
  SetCaFileForTesting({});  // under the client's lock
  u.WorkExpected = 0;
  u.WorkShown = -1;
  u.ProgressPosition = 0;
  u.ProgressMaximum = 0;
  u.ProgressQueued = false;
  ResetTextWatchdogForTesting();
  ResetTextErrorPauseForTesting();
  u.GameWaitLimit.reset();
  SetProcessLookupForTesting(nullptr);
  SetGameWaitPauseForTesting(nullptr);
  SetRunningLauncherForTesting({});
  u.UnverifiableLauncherNoted = false;
  // The shared client's limits: start-up and the update run set their own.
  HttpClient& http = IdHTTP();
  http.SetConnectTimeout(kConnectTimeoutMs);
  http.SetReadTimeout(kReadTimeoutMs);
  http.SetMaxBodySize(kMaxBodySize);
  SetTransferLimitsForTesting(TransferLimits());

  DownloadState& d = Downloads();
  d.DownloadOk = false;
  d.LastTransferError.clear();
  d.DownloadedText.clear();
  ResetAcceptedDocument();
  ResetRunPatches();
}

std::string DescribeUpdateState() {
  const UpdateState& u = g_update;
  const DownloadState& d = Downloads();
  std::ostringstream out;
  size_t open = 0;
  for (const PckTemplate& t : u.ArchiveTemplates) open += t.f || t.initialized ? 1 : 0;
  out << "update.ArchiveTemplates=" << u.ArchiveTemplates.size() << " (" << open << " open)\n"
      << "update.CaFile=" << CaFile() << '\n'
      << "update.WorkExpected=" << u.WorkExpected << '\n'
      << "update.WorkShown=" << u.WorkShown << '\n'
      << "update.ProgressPosition=" << u.ProgressPosition << '\n'
      << "update.ProgressMaximum=" << u.ProgressMaximum << '\n'
      << "update.ProgressQueued=" << u.ProgressQueued << '\n'
      << "update.TextWatchdogMs=" << TextWatchdogForTesting().count() << '\n'
      << "update.TextErrorPauseMs=" << TextErrorPauseForTesting().count() << '\n'
      << "update.GameWaitLimit="
      << (u.GameWaitLimit ? std::to_string(u.GameWaitLimit->count()) + " s" : "none") << '\n'
      << "update.ProcessLookupForTesting=" << (ProcessLookupSetForTesting() ? "set" : "none")
      << '\n'
      << "update.GameWaitPauseForTesting=" << (GameWaitPauseSetForTesting() ? "set" : "none")
      << '\n'
      << "update.RunningLauncherForTesting=" << RunningLauncherForTesting() << '\n'
      << "update.UnverifiableLauncherNoted=" << u.UnverifiableLauncherNoted << '\n'
      << "update.IdHTTP.ConnectTimeout=" << IdHTTP().ConnectTimeout() << '\n'
      << "update.IdHTTP.ReadTimeout=" << IdHTTP().ReadTimeout() << '\n'
      << "update.IdHTTP.MaxBodySize=" << IdHTTP().MaxBodySize() << '\n'
      << "update.Limits=" << DescribeLimits() << '\n'
      << "update.DownloadOk=" << d.DownloadOk << '\n'
      << "update.LastTransferError=" << d.LastTransferError << '\n'
      << "update.DownloadedText=" << d.DownloadedText.size() << " bytes\n"
      << "update.DocumentIsSigned=" << DocumentIsSigned() << '\n'
      << "update.RunPatches=" << RunPatchCount() << '\n'
      << "update.RunPatchSavings=" << RunPatchSavings() << '\n';
  return out.str();
}

}  // namespace update
