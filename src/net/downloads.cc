#include "net/downloads.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "net/download_workers.h"
#include "net/http_client.h"
#include "net/text_pauses.h"
#include "net/transfer_limits.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"

namespace net {

std::atomic<int64_t> text_pauses::g_watchdog_ms{text_pauses::kWatchdogMs};

namespace {

// Waits, pumping the main thread, until DownloadDone; `tick` runs on every pass.
void WaitForDownload(const std::function<void()>& tick = {}) {
  while (!shell::App().DownloadDone) {
    platform::PumpAndWait(std::chrono::milliseconds(1));
    if (tick) tick();
  }
}

// Starters wait by pumping the main thread, so they run there; a call from another thread is
// carried over and waited for.
template <typename Fn>
auto OnMainThread(Fn fn) -> decltype(fn()) {
  if (platform::IsMainThread()) return fn();
  decltype(fn()) result{};
  platform::RunOnMainThread([&] { result = fn(); });
  return result;
}

bool Interrupted() { return shell::App().StopRequested || shell::App().AppClosing; }

// A request URL that follows the selected server from pass to pass.
class RequestUrl {
 public:
  RequestUrl(bool relative, std::string url) : relative_(relative), url_(std::move(url)) {}
  std::string Get() const { return relative_ ? shell::Servers().UpdateServerUrl + url_ : url_; }
  // After a confirmed retry: a full URL follows a server switch.
  void Retarget() {
    const shell::ServerState& s = shell::Servers();
    if (!relative_ && s.ServerChanged) {
      url_ = shell::ReplaceAll(url_, s.PreviousServerUrl, s.UpdateServerUrl);
    }
  }

 private:
  bool relative_;
  std::string url_;
};

struct FileJob {
  std::function<std::shared_ptr<TDownloadThread>()> make_worker;  // built anew every pass
  std::string target;                        // for the status line and the retry text
  const std::string* status_text = nullptr;  // DownloadToFile and DownloadToStream
  bool shared_client = true;
  std::function<void()> after_retry;  // re-targets the request
};

// The loop of the file starters; the last pass's worker is handed back through `last`.
bool RunFileStarter(const FileJob& job, std::shared_ptr<TDownloadThread>* last = nullptr) {
  shell::TransferScope transfer;  // its retries are counted together
  const std::string name = platform::FileNameOf(job.target);
  for (;;) {
    shell::App().DownloadDone = false;
    Downloads().DownloadOk = false;
    std::shared_ptr<TDownloadThread> worker = job.make_worker();
    if (last) *last = worker;
    worker->Start();
    if (job.status_text) {
      shell::SetStatusText(name + *job.status_text);
      shell::SetStatusVisible(true);
    }
    WaitForDownload();
    if (!worker->err || Interrupted()) {
      return Interrupted() ? false : Downloads().DownloadOk.load();
    }
    if (job.status_text) shell::SetTaskbarProgress(shell::TaskbarState::kError, 1, 1);
    if (!shell::ShowDownloadError(kFileRetryText + name + "\r\n" + Downloads().LastTransferError)) {
      return false;
    }
    if (job.shared_client) IdHTTP().Disconnect();
    if (job.after_retry) job.after_retry();
    shell::LogMessage(kContinueChecking, shell::kWhite, shell::kPlain, true);
  }
}

template <typename Worker>
bool GetInetFileWith(bool relative, const std::string& url, const std::string& target, bool unzip,
                     bool shared_client, uint64_t max_body) {
  RequestUrl request(relative, url);
  FileJob job;
  job.make_worker = [&] {
    auto w = std::make_shared<Worker>();
    w->aUrl = request.Get();
    w->fname = target;
    w->unzip = unzip;
    w->max_body = max_body;
    w->err = false;
    return w;
  };
  job.target = target;
  job.shared_client = shared_client;
  job.after_retry = [&] { request.Retarget(); };
  return RunFileStarter(job);
}

// UpdateServerUrl + remote path with slashes, then a cache-busting query.
std::string ServerFileUrl(const std::string& remote_path) {
  return ToUrlPath(shell::Servers().UpdateServerUrl + remote_path) + "?rand=" + RandValue();
}

}  // namespace

bool GetInetFile(bool relative, const std::string& url, const std::string& target, bool unzip,
                 uint64_t max_body) {
  return OnMainThread(
      [&] { return GetInetFileWith<TGetInetFile>(relative, url, target, unzip, true, max_body); });
}

bool GetInetFileNew(bool relative, const std::string& url, const std::string& target, bool unzip,
                    uint64_t max_body) {
  return OnMainThread([&] {
    return GetInetFileWith<TGetInetFileNew>(relative, url, target, unzip, false, max_body);
  });
}

bool DownloadToFile(const std::string& remote_path, const std::string& target,
                    const std::string& status_text, bool unzip, const std::string& shown_target) {
  if (!platform::IsMainThread()) {
    return OnMainThread(
        [&] { return DownloadToFile(remote_path, target, status_text, unzip, shown_target); });
  }
  FileJob job;
  job.make_worker = [&] {
    auto w = std::make_shared<TDownloadZippedFile>();
    w->aUrl = ServerFileUrl(remote_path);
    w->fname = target;
    if (!shown_target.empty()) w->shown_name = platform::FileNameOf(shown_target);
    w->unzip = unzip;
    w->max_body = Limits().copy_body;
    w->err = false;
    return w;
  };
  job.target = shown_target.empty() ? target : shown_target;
  job.status_text = &status_text;
  return RunFileStarter(job);
}

bool DownloadToStream(const std::string& remote_path, const std::string& target_name,
                      const std::string& status_text, uint32_t& unzipped_size,
                      pck::MemoryStream& stream) {
  if (!platform::IsMainThread()) {
    return OnMainThread([&] {
      return DownloadToStream(remote_path, target_name, status_text, unzipped_size, stream);
    });
  }
  FileJob job;
  job.make_worker = [&] {
    auto w = std::make_shared<TDownloadPCKFile>();
    w->aUrl = ServerFileUrl(remote_path);
    w->fname = target_name;
    w->err = false;
    return w;
  };
  job.target = target_name;
  job.status_text = &status_text;
  std::shared_ptr<TDownloadThread> last;
  bool ok = RunFileStarter(job, &last);
  auto* worker = static_cast<TDownloadPCKFile*>(last.get());
  // Only the last attempt's body counts: an earlier partial one must not linger in the stream.
  stream = pck::MemoryStream(std::move(worker->T));
  unzipped_size = worker->err && !ok ? 0 : worker->UnzippedSize;
  return ok;
}

std::string DownloadText(const std::string& url_in) {
  if (!platform::IsMainThread()) return OnMainThread([&] { return DownloadText(url_in); });
  std::string url = url_in;
  shell::TransferScope transfer;  // its retries are counted together
  for (;;) {
    shell::App().DownloadDone = false;
    Downloads().DownloadedText.clear();
    auto worker = std::make_shared<TDownloadIFileNewThread>();
    worker->aUrl = url;
    worker->err = false;
    worker->Start();
    // Every attempt gets the whole period, also one that follows a retry dialog.
    const uint64_t deadline =
        platform::TickCount() + static_cast<uint64_t>(text_pauses::g_watchdog_ms.load());
    bool abandoned = false;
    WaitForDownload([&] {
      if (!abandoned && !shell::App().DownloadDone && platform::TickCount() >= deadline &&
          worker->Terminate()) {
        abandoned = true;
        shell::App().DownloadDone = true;
      }
    });
    const bool failed = !abandoned && worker->err;
    if (!failed || Interrupted()) break;
    if (!shell::ShowDownloadError(std::string(kDataRetryText) + "\r\n" +
                                  Downloads().LastTransferError)) {
      break;
    }
    const shell::ServerState& s = shell::Servers();
    if (s.ServerChanged) url = shell::ReplaceAll(url, s.PreviousServerUrl, s.UpdateServerUrl);
  }
  return Downloads().DownloadedText;
}

int64_t UnixTimeNow(double t) { return static_cast<int64_t>(std::llround((t - 25569.0) * 86400)); }

std::string RandValue() {
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(platform::UnixTimeNow())));
}

std::string ToUrlPath(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

}  // namespace net
