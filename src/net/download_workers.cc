#include "net/download_workers.h"

#include <atomic>
#include <exception>
#include <limits>
#include <thread>

#include "net/text_pauses.h"
#include "net/transfer_limits.h"
#include "pck/entry_codec.h"
#include "pck/stream.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"

namespace net {

std::atomic<int64_t> text_pauses::g_error_pause_ms{text_pauses::kErrorPauseMs};

namespace {

DownloadState g_downloads;
std::atomic<int> g_running{0};

// Appends the UTF-8 sequence at `s[i]` to `out` when it is valid and returns its length;
// otherwise appends U+FFFD and returns 1.
size_t TakeUtf8(const std::string& s, size_t i, std::string& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  size_t len = 0;
  uint32_t cp = 0;
  if (b < 0x80) {
    out += static_cast<char>(b);
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07;
  }
  bool ok = len > 0 && i + len <= s.size();
  for (size_t k = 1; ok && k < len; ++k) {
    ok = (byte(i + k) & 0xC0) == 0x80;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
  if (ok) {
    ok = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
  }
  if (!ok) {
    out += "\xEF\xBF\xBD";
    return 1;
  }
  out.append(s, i, len);
  return len;
}

}  // namespace

DownloadState& Downloads() { return g_downloads; }

// ---- TDownloadThread ----

int TDownloadThread::Running() { return g_running; }

void TDownloadThread::Start() {
  std::shared_ptr<TDownloadThread> self = shared_from_this();
  ++g_running;
  std::thread([self] { self->Run(); }).detach();
}

void TDownloadThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    // Workers report their own failures; anything else still ends the attempt as failed.
    err = true;
    SetTransferError(shell::LoggedErrorText(e));
  } catch (...) {
    err = true;
    SetTransferError(shell::error_text::kUnknown);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    if (!terminated_) {
      DownloadState& d = g_downloads;
      if (has_error_) d.LastTransferError = error_;
      if (has_text_) d.DownloadedText = text_;
      if (ok_) d.DownloadOk = true;
      shell::App().DownloadDone = true;
    }
  }
  platform::WakeMainThread();
  --g_running;
}

bool TDownloadThread::Terminate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return false;
  terminated_ = true;
  return true;
}

bool TDownloadThread::ShouldAbort() const { return terminated_ || shell::App().AppClosing; }

void TDownloadThread::Log(const std::string& text, shell::Rgb colour, bool new_line) {
  msg = text;
  if (terminated_) return;
  try {
    // Terminate runs on the main thread, so checking there again leaves no gap.
    platform::RunOnMainThread([&] {
      if (!terminated_) shell::LogMessage(msg, colour, shell::kPlain, new_line);
    });
  } catch (const std::exception&) {
    // A failing log panel must not change the transfer's outcome.
  }
}

void TDownloadThread::LogLine(const std::string& text, shell::Rgb colour) {
  msg = text;
  if (terminated_) return;
  try {
    platform::RunOnMainThread([&] {
      if (!terminated_) shell::LogWholeLine(msg, colour);
    });
  } catch (const std::exception&) {
    // As in Log.
  }
}

void TDownloadThread::WriteLog(const std::string& text) {
  try {
    shell::WriteLogFile(text);
  } catch (const std::exception&) {
    // As above: the transfer's result does not depend on launcher.log.
  }
}

void TDownloadThread::SetTransferError(const std::string& message) {
  has_error_ = true;
  error_ = message;
}

void TDownloadThread::ReportFailure(const std::exception& e, HttpErrorKind kind,
                                    const std::string& first_line) {
  const bool named = !first_line.empty();
  // The player reads what went wrong in Russian; the library's own words go to launcher.log.
  const std::string shown = shell::ErrorText(e);
  const std::string url_line = "Url: " + aUrl + "\r\r" + e.what();
  switch (kind) {
    case HttpErrorKind::kConnectionClosed:
      Log(named ? kConnectionClosedText : kCancelled, shell::kRed, named);
      WriteLog(std::string(kConnectionClosedText) + "\r\r" + url_line);
      break;
    case HttpErrorKind::kConnectTimeout:
      Log(named ? kConnectTimeoutText : kCancelled, shell::kRed, named);
      WriteLog(std::string(kConnectTimeoutText) + "\r\r" + url_line);
      break;
    case HttpErrorKind::kStatus:
    case HttpErrorKind::kOther:
      Log(named ? first_line : kCancelled, shell::kRed, named);
      LogLine(shown, shell::kWhite);
      WriteLog(url_line);
      break;
  }
  err = true;
  SetTransferError(shown);
}

// ---- File workers ----

void TFileWorker::Execute() {
  const std::string name = shown_name.empty() ? platform::FileNameOf(fname) : shown_name;
  const std::string failed_first = named_failures_ ? kDownloadFailed + name : std::string();
  std::unique_ptr<pck::FileStreamAdapter> target;
  try {
    std::string dir = platform::DirectoryOf(fname);
    if (!dir.empty()) platform::CreateDirectories(dir);
    target = std::make_unique<pck::FileStreamAdapter>(fname, platform::OpenMode::kCreate);
  } catch (const std::exception& e) {
    // Without a target there is nothing to fetch into: a failure the user may retry.
    ReportFailure(e, HttpErrorKind::kOther, failed_first);
    return;
  }

  // A body kept as it is goes to the file as it arrives; one to be expanded is collected first,
  // because a body that does not expand is written raw after whatever its expansion gave.
  const bool streamed = !unzip;
  std::string body;
  std::string write_error;   // as the player is shown it
  std::string write_detail;  // the error's own message, for launcher.log
  BodySink sink = [&](const char* data, size_t size) {
    try {
      target->WriteBuffer(data, static_cast<int64_t>(size));
      return true;
    } catch (const std::exception& e) {
      write_error = shell::ErrorText(e);
      write_detail = e.what();
      return false;
    }
  };
  bool got = false;
  bool stopped = false;  // the stop button ended the platform client's request
  try {
    if (client_ == Client::kShared) {
      if (streamed) {
        IdHTTP().Get(aUrl, sink, max_body);
      } else {
        IdHTTP().Get(aUrl, body, max_body);
      }
    } else {
      // The limits of the shared client's transfers, and the stop button ends it as it runs.
      auto abort = [this, &stopped] {
        if (ShouldAbort()) return true;
        stopped = stop_check_ && shell::App().StopRequested;
        return stopped;
      };
      const RequestLimits limits{IdHTTP().ConnectTimeout(), IdHTTP().ReadTimeout()};
      const uint64_t most = max_body != 0 ? max_body : kMaxBodySize;
      if (streamed) {
        PlatformHttpGet(aUrl, sink, abort, most, limits);
      } else {
        PlatformHttpGet(aUrl, body, abort, most, limits);
      }
    }
    got = true;
  } catch (const HttpError& e) {
    // A stop is no failure: it ends as a stop after a whole GET does, below.
    if (write_error.empty() && !stopped) ReportFailure(e, e.kind(), failed_first);
  } catch (const std::exception& e) {
    ReportFailure(e, HttpErrorKind::kOther, failed_first);
  }
  if ((got || stopped) && stop_check_ && shell::App().StopRequested) {
    if (streamed) {
      try {
        target->SetSize(0);
      } catch (const std::exception&) {
        // The caller treats a stopped transfer as failed whatever the file holds.
      }
    }
    return;
  }

  if (!streamed && !body.empty()) {
    try {
      pck::ViewStream source(body);
      // A copy that would expand past what a client file can be is a bomb: refused early.
      pck::ExpandToStream(source, *target, body.size(), ExpansionLimit(body.size()));
    } catch (const std::exception& e) {
      try {
        target->Seek(target->Size());
        target->WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
      } catch (const std::exception&) {
        // The failure is reported below either way.
      }
      // A body that does not expand is damaged, whatever the codec calls it.
      write_error = platform::CauseOf(e) == platform::ErrorCause::kOther
                        ? std::string(shell::error_text::kBadData)
                        : shell::ErrorText(e);
      write_detail = e.what();
    }
  }
  if (!write_error.empty()) {
    Log(named_failures_ ? kExpandFailed + name : std::string(kCancelled), shell::kRed,
        named_failures_);
    LogLine(write_error, shell::kWhite);
    WriteLog("Url: " + aUrl + "\r\r" + write_detail);
    err = true;
    // The retry dialog shows LastTransferError: after a good GET it would otherwise name some
    // earlier transfer's failure.
    if (got || streamed) SetTransferError(write_error);
  }
  SetDownloadOk();
}

// ---- TDownloadPCKFile ----

void TDownloadPCKFile::Execute() {
  UnzippedSize = 0;
  try {
    IdHTTP().Get(aUrl, T, Limits().copy_body);
  } catch (const HttpError& e) {
    ReportFailure(e, e.kind(), std::string());
  } catch (const std::exception& e) {
    ReportFailure(e, HttpErrorKind::kOther, std::string());
  }
  pck::ViewStream view(T);
  uint64_t size = pck::GetUnzippedSize(view);
  // An archive entry's size is 32 bits; anything longer cannot be one.
  UnzippedSize = size > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(size);
  SetDownloadOk();
}

// ---- TDownloadIFileNewThread ----

void TDownloadIFileNewThread::Execute() {
  std::string body;
  try {
    PlatformHttpGet(
        aUrl, body, [this] { return ShouldAbort(); }, kMaxTextSize);
  } catch (const std::exception& e) {
    Log(kFailed, shell::kRed, false);
    LogLine(shell::ErrorText(e), shell::kWhite);
    WriteLog("Url: " + aUrl + "\r\r" + e.what());
    // Leaves the message on screen a moment before the retry dialog covers it.
    const uint64_t until =
        platform::TickCount() + static_cast<uint64_t>(text_pauses::g_error_pause_ms.load());
    while (!ShouldAbort() && platform::TickCount() < until) platform::SleepMs(10);
    err = true;
    SetTransferError(shell::ErrorText(e));
    return;
  }
  if (!body.empty()) SetText(BodyToText(body));
}

std::string BodyToText(const std::string& body) {
  size_t i = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::string out;
  out.reserve(body.size() + body.size() / 8 + 2);
  bool open_line = false;
  while (i < body.size()) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      open_line = false;
      i += (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    i += TakeUtf8(body, i, out);
    open_line = true;
  }
  if (open_line) out += "\r\n";
  return out;
}

}  // namespace net
