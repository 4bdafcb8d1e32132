/*
 * Appends time-stamped UTF-16LE lines to the log file in the launcher's folder. WriteLogFile opens
 * the file anew for each line and lets errors reach its caller; TraceLog and
 * HandleApplicationException write only when DebugLog is set and swallow failures.
 */
#include "shell/log_file.h"

#include <mutex>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"

namespace shell {
namespace {

std::mutex g_log_mutex;

std::string ToUtf16Le(const std::string& text) {
  std::u16string units = platform::Utf8ToUtf16(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    // Low byte first: "A" becomes 0x41 0x00.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

}  // namespace

void WriteLogFile(const std::string& text) {
  std::string bytes = ToUtf16Le(platform::LocalTimeStamp() + " " + text + "\r\n");
  // Held from the existence check to the write, so two threads cannot both create the file or
  // write at the same offset. The stream is declared later and so is destroyed before the mutex is
  // released.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  const std::string path = App().LauncherDir + kLogFile;
  auto file = platform::FileStream::Open(path, platform::FileExists(path)
                                                   ? platform::OpenMode::kWriteExclusive
                                                   : platform::OpenMode::kCreate);
  file->Seek(file->Size());
  file->WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TraceLog(const std::string& text) {
  if (!App().DebugLog) return;
  try {
    WriteLogFile(text);
  } catch (const std::exception&) {
    // A diagnostic line that cannot be written must not end the operation it describes.
  }
}

void HandleApplicationException(const std::string& message) {
  if (!App().DebugLog) return;
  try {
    WriteLogFile(message);
  } catch (...) {
    // An unwritable log must never take the program down.
  }
}

void HandleApplicationException(const std::exception& e) {
  HandleApplicationException(std::string(e.what()));
}

}  // namespace shell
