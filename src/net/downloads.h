#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pck/stream.h"

namespace net {

inline constexpr const char* kContinueChecking = "Продолжаем проверку...";
inline constexpr const char* kFileRetryText = "Ошибка загрузки файла ";
inline constexpr const char* kDataRetryText = "Ошибка загрузки данных";

// The download starters. Each runs on the main thread (a call from another thread is run there
// and waited for): it starts a worker, waits for it while pumping the main thread, and offers a
// failed transfer for retry through the retry dialog (ShowDownloadError). True means the worker
// finished its job and neither a stop nor a close was requested. A file target is created empty
// before the request, so a failure leaves an empty or partial file.

// GET through the shared client into `target` (expanded as zlib data when `unzip`). The request
// URL is UpdateServerUrl + `url` when `relative`, else `url`; on a retry after a server switch a
// full URL has the previous server's address replaced by the new one. A body longer than
// `max_body` (0: the client's own bound) fails the transfer as it arrives.
bool GetInetFile(bool relative, const std::string& url, const std::string& target, bool unzip,
                 uint64_t max_body = 0);
// The same through a platform client of its own.
bool GetInetFileNew(bool relative, const std::string& url, const std::string& target, bool unzip,
                    uint64_t max_body = 0);

// A client file: UpdateServerUrl + `remote_path` with slashes for backslashes, then
// "?rand=<seconds>", into `target`. The status line and the retry text name `shown_target` (the
// file the download is for, when `target` is only where it is brought in), else `target`.
bool DownloadToFile(const std::string& remote_path, const std::string& target,
                    const std::string& status_text, bool unzip,
                    const std::string& shown_target = {});

// The same into `stream` (replaced by the body, positioned at 0); `unzipped_size` receives the
// body's expanded length (0 when the starter gives up).
bool DownloadToStream(const std::string& remote_path, const std::string& target_name,
                      const std::string& status_text, uint32_t& unzipped_size,
                      pck::MemoryStream& stream);

// A small document at the complete URL `url` as text (lines ending in CR LF), or an empty text.
// An attempt that takes longer than the watchdog (5 s) ends with an empty text and no retry.
std::string DownloadText(const std::string& url);

// round((t − 25569.0) × 86400): seconds since 1970-01-01 of a date-time counted in days from
// 1899-12-30.
int64_t UnixTimeNow(double t);

// The value of the "rand=" query: the current seconds as a 32-bit decimal.
std::string RandValue();

// Every backslash replaced by a slash.
std::string ToUrlPath(std::string s);

}  // namespace net
