#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "net/http_client.h"
#include "shell/ui.h"

namespace net {

// Program-wide results of the download workers (DownloadDone is shell::App().DownloadDone).
// Written only by the worker of the current attempt when it ends, read by the waiting starter
// after it has seen DownloadDone set.
struct DownloadState {
  std::atomic<bool> DownloadOk{false};
  std::string LastTransferError;  // why the last transfer failed, as the player is shown it
  std::string DownloadedText;     // the text of the last TDownloadIFileNewThread
};
DownloadState& Downloads();

// Log texts of the workers.
inline constexpr const char* kCancelled = "отменено";
inline constexpr const char* kFailed = "ошибка";
inline constexpr const char* kDownloadFailed = "Ошибка загрузки файла ";
inline constexpr const char* kExpandFailed = "Ошибка распаковки файла ";
inline constexpr const char* kConnectionClosedText = "Таймаут соединения";
inline constexpr const char* kConnectTimeoutText = "Таймаут получения данных";

// A download worker: one transfer on a thread of its own. The starter creates it, sets its fields,
// starts it and waits for DownloadDone; the thread and the starter share the worker, so its
// fields stay readable until both have let go of it. A worker that was terminated (abandoned by
// the starter) publishes nothing and shows nothing when it finally ends.
class TDownloadThread : public std::enable_shared_from_this<TDownloadThread> {
 public:
  virtual ~TDownloadThread() = default;

  // Starts Execute on a new thread; on its end the results are published and DownloadDone set.
  void Start();

  // Abandons a running worker: true when it was still running (it is told to end, its request is
  // cut, and it will publish nothing); false when it had already finished.
  bool Terminate();
  bool Terminated() const { return terminated_; }

  bool err = false;
  std::string msg;
  std::string aUrl;

  // Workers that have not ended yet (tests wait for it to reach 0).
  static int Running();

 protected:
  virtual void Execute() = 0;

  // msg := text, then shown in the log panel on the main thread (unless terminated).
  void Log(const std::string& text, shell::Rgb colour, bool new_line);
  // msg := text, then shown as a whole line (shell::LogWholeLine) on the main thread.
  void LogLine(const std::string& text, shell::Rgb colour);
  // A line for launcher.log; a log file that cannot be written does not change the transfer.
  void WriteLog(const std::string& text);
  // Results to publish when the worker ends.
  void SetTransferError(const std::string& message);
  void SetDownloadOk() { ok_ = true; }
  void SetText(std::string text) {
    text_ = std::move(text);
    has_text_ = true;
  }
  // Reports a failed request (or a target that cannot be created) as the error table says:
  // `first_line` empty gives "отменено" on the current line, else `first_line` (or the time-out
  // text) on a new line. Sets err and the transfer error.
  void ReportFailure(const std::exception& e, HttpErrorKind kind, const std::string& first_line);
  // True once the worker was terminated or the launcher is closing: requests end early.
  bool ShouldAbort() const;

 private:
  void Run();

  std::mutex mutex_;  // orders Terminate against the publication of the results
  std::atomic<bool> terminated_{false};
  bool finished_ = false;
  bool has_error_ = false;
  std::string error_;
  bool ok_ = false;
  bool has_text_ = false;
  std::string text_;
};

// Common to the workers that write a file: TGetInetFile, TGetInetFileNew, TDownloadZippedFile.
class TFileWorker : public TDownloadThread {
 public:
  std::string fname;
  std::string shown_name;  // the name in messages; empty: fname's file name
  bool unzip = false;
  uint64_t max_body = 0;  // the longest body taken; 0: the client's own bound

 protected:
  enum class Client { kShared, kPlatform };
  TFileWorker(Client client, bool stop_check, bool named_failures)
      : client_(client), stop_check_(stop_check), named_failures_(named_failures) {}
  void Execute() override;

 private:
  Client client_;
  bool stop_check_;
  bool named_failures_;  // "Ошибка загрузки файла <name>" instead of "отменено"
};

// GET through the shared client into a file; a stop after the GET leaves the file empty.
class TGetInetFile : public TFileWorker {
 public:
  TGetInetFile() : TFileWorker(Client::kShared, true, false) {}
};

// The same through a platform client of its own (guild icons).
class TGetInetFileNew : public TFileWorker {
 public:
  TGetInetFileNew() : TFileWorker(Client::kPlatform, true, false) {}
};

// A client file from the update server through the shared client (the check engine).
class TDownloadZippedFile : public TFileWorker {
 public:
  TDownloadZippedFile() : TFileWorker(Client::kShared, false, true) {}
};

// An archive entry's compressed copy into memory; UnzippedSize is its expanded length (0 when
// empty, not zlib data, or beyond 32 bits).
class TDownloadPCKFile : public TDownloadThread {
 public:
  std::string fname;  // only for messages
  std::string T;      // the body
  uint32_t UnzippedSize = 0;

 protected:
  void Execute() override;
};

// A small document as text (version document, guild icon version), through a platform client.
class TDownloadIFileNewThread : public TDownloadThread {
 protected:
  void Execute() override;
};

// The body as text: lines (split at CR LF, LF or CR) each followed by CR LF; bytes that are not
// UTF-8 become U+FFFD; a UTF-8 byte-order mark is dropped.
std::string BodyToText(const std::string& body);

// The largest text document taken.
inline constexpr uint64_t kMaxTextSize = uint64_t{1} << 20;

}  // namespace net
