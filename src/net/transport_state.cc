#include "net/transport_state.h"

#include <mutex>
#include <sstream>

#include "net/ca_file.h"
#include "net/download_workers.h"
#include "net/http_client.h"
#include "net/text_pauses.h"
#include "net/transfer_limits.h"

namespace net {
namespace {

TransportState g_transport;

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

TransportState& Transport() { return g_transport; }

void ResetTransportState() {
  TransportState& t = g_transport;
  {
    std::lock_guard<std::mutex> lock(ca_file::Mutex());
    ca_file::Path().clear();
  }
  t.WorkExpected = 0;
  t.WorkShown = -1;
  t.ProgressPosition = 0;
  t.ProgressMaximum = 0;
  t.ProgressQueued = false;
  text_pauses::g_watchdog_ms = text_pauses::kWatchdogMs;
  text_pauses::g_error_pause_ms = text_pauses::kErrorPauseMs;
  // The shared client's limits: start-up and the update run set their own.
  HttpClient& http = IdHTTP();
  http.SetConnectTimeout(kConnectTimeoutMs);
  http.SetReadTimeout(kReadTimeoutMs);
  http.SetMaxBodySize(kMaxBodySize);
  ResetTransferLimits();

  DownloadState& d = Downloads();
  d.DownloadOk = false;
  d.LastTransferError.clear();
  d.DownloadedText.clear();
}

std::string DescribeTransportState() {
  const TransportState& t = g_transport;
  const DownloadState& d = Downloads();
  std::ostringstream out;
  out << "net.CaFile=" << CaFile() << '\n'
      << "net.WorkExpected=" << t.WorkExpected << '\n'
      << "net.WorkShown=" << t.WorkShown << '\n'
      << "net.ProgressPosition=" << t.ProgressPosition << '\n'
      << "net.ProgressMaximum=" << t.ProgressMaximum << '\n'
      << "net.ProgressQueued=" << t.ProgressQueued << '\n'
      << "net.TextWatchdogMs=" << text_pauses::g_watchdog_ms << '\n'
      << "net.TextErrorPauseMs=" << text_pauses::g_error_pause_ms << '\n'
      << "net.IdHTTP.ConnectTimeout=" << IdHTTP().ConnectTimeout() << '\n'
      << "net.IdHTTP.ReadTimeout=" << IdHTTP().ReadTimeout() << '\n'
      << "net.IdHTTP.MaxBodySize=" << IdHTTP().MaxBodySize() << '\n'
      << "net.Limits=" << DescribeLimits() << '\n'
      << "net.DownloadOk=" << d.DownloadOk << '\n'
      << "net.LastTransferError=" << d.LastTransferError << '\n'
      << "net.DownloadedText=" << d.DownloadedText.size() << " bytes\n";
  return out.str();
}

}  // namespace net
