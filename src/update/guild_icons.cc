#include "update/guild_icons.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "net/downloads.h"
#include "net/transfer_limits.h"
#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/ini_file.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "update/dds_writer.h"
#include "update/engine_options.h"
#include "update/engine_reporter.h"
#include "update/game_launch.h"
#include "update/guild_icon_address_text.h"
#include "update/png_reader.h"
#include "update/update_texts.h"

namespace update {
namespace {

void LogLine(const std::string& text, shell::Rgb colour) {
  shell::LogMessage(text, colour, shell::kPlain, true);
}
void LogMore(const std::string& text, shell::Rgb colour) {
  shell::LogMessage(text, colour, shell::kPlain, false);
}

// Without the blanks and control characters at either end.
std::string Trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  return std::string(s.substr(begin, end - begin));
}

// Characters, not bytes, of a UTF-8 text.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string IconQuery(const char* f) {
  return GuildIconEndpoint() + "?f=" + f + "&r=" + net::RandValue();
}

std::string WorkingFile(const char* name) { return shell::App().LauncherDir + name; }

void DeleteWorkingFiles() {
  for (const char* name : {kIconPng, kIconTxt, kIconDds}) platform::DeleteFile(WorkingFile(name));
}

// One download of a refresh into LauncherDir + `name`, announced and completed on its own line.
bool FetchIconFile(const char* name, const char* f, uint64_t max_body) {
  LogLine(std::string(name) + "...", shell::kAmber);
  bool ok = false;
  try {
    ok = net::GetInetFileNew(false, IconQuery(f), WorkingFile(name), false, max_body);
  } catch (const std::exception&) {
    LogLine(shell::kConnectionErrorText, shell::kRed);
    return false;
  }
  if (!ok) {
    LogLine(shell::App().StopRequested ? shell::kStepCancelled : shell::kConnectionErrorText,
            shell::kRed);
    return false;
  }
  LogMore(shell::kStepDone, shell::kGreen);
  return true;
}

// Whether the file holds `needle`, read in blocks so that a huge download costs no memory.
bool FileContains(const std::string& path, std::string_view needle) {
  auto file = platform::FileStream::Open(path, platform::OpenMode::kReadShared);
  std::string window;
  std::vector<char> block(64 * 1024);
  for (;;) {
    const int64_t n = file->Read(block.data(), static_cast<int64_t>(block.size()));
    if (n <= 0) return false;
    window.append(block.data(), static_cast<size_t>(n));
    if (window.find(needle) != std::string::npos) return true;
    // Keep only what could start a match that continues in the next block.
    window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
  }
}

// A picture that cannot be read counts as 0 x 0; the reason goes to `reason` and the debug log.
Picture LoadPicture(const std::string& path, std::string& reason) {
  try {
    return ReadPngFile(path);
  } catch (const std::exception& e) {
    reason = e.what();
    shell::TraceLog(std::string(kIconPng) + ": " + reason);
    return Picture{};
  }
}

// Converts the picture into the texture; false (reported) when it is no picture to take. Only
// one copy of the pixels is ever held, and it goes before the texture is stored.
bool ConvertPicture(const std::string& png, const std::string& dds) {
  std::string reason;
  const Picture picture = LoadPicture(png, reason);
  if (picture.width < kMinIconSide && picture.height < kMinIconSide) {
    LogLine(std::string(kIconPng) + " format error", shell::kRed);
    if (!reason.empty()) LogLine(reason, shell::kWhite);
    return false;
  }
  SaveDds(dds, picture);
  return true;
}

// Creates the missing archive; on failure the downloads go, so the next refresh starts clean.
bool CreateIconArchive() {
  const std::string name = kIconArchive;
  LogLine(ArchiveNotFoundText(name), shell::kRed);
  LogLine(CreatingArchiveText(name), shell::kWhite);
  bool created = false;
  try {
    created = pck::CreateEmptyPck(name);
  } catch (const std::exception&) {
    created = false;
  }
  if (created) {
    LogMore(shell::kStepDone, shell::kGreen);
    return true;
  }
  LogMore(shell::kStepFailed, shell::kRed);
  platform::DeleteFile(WorkingFile(kIconPng));
  platform::DeleteFile(WorkingFile(kIconTxt));
  return false;
}

bool Install(int n) {
  const std::string png = WorkingFile(kIconPng);
  const std::string txt = WorkingFile(kIconTxt);
  const std::string dds = WorkingFile(kIconDds);
  if (platform::FileSize(png) < kMinIconPngSize) {
    LogLine(IconSizeErrorText(kIconPng), shell::kRed);
    return false;
  }
  if (platform::FileSize(txt) < kMinIconTxtSize) {
    LogLine(IconSizeErrorText(kIconTxt), shell::kRed);
    return false;
  }
  if (!ConvertPicture(png, dds)) return false;
  if (!FileContains(txt, ".dds")) {
    LogLine(std::string(kIconTxt) + " format error", shell::kRed);
    return false;
  }
  const std::string archive =
      shell::App().LauncherDir + "element\\" + std::string(kIconArchive) + ".pck";
  if (!platform::FileExists(archive) && !CreateIconArchive()) return false;
  if (platform::FileSize(dds) < kMinIconDdsSize) {
    LogLine(IconSizeErrorText(kIconDds), shell::kRed);
    return false;
  }
  // A file that could not be stored counts as a failure too, so that GuildIconVer is not
  // advanced over a set the archive does not hold.
  int failed_files = 0;
  const int result = pck::AddFilesWith(archive, shell::App().LauncherDir, {kIconDds, kIconTxt},
                                       {kIconDdsEntry, kIconTxtEntry}, pck::Engine().ProtectRec,
                                       &failed_files, LauncherReporter());
  if (result != 0 || failed_files != 0) {
    LogLine(AddToArchiveFailedText(kIconArchive), shell::kRed);
    return false;
  }
  DeleteWorkingFiles();
  shell::WriteSetting(shell::setting::kGuildIconVer, n);
  LogLine(IconsUpdatedText(n), shell::kLightGreen);
  return true;
}

}  // namespace

std::string GuildIconEndpoint() {
  std::string base = Trim(shell::GuildIconUrlSetting());
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.find("://") == std::string::npos) base = "http://" + base;
  return base + kGuildIconPath;
}

// False, said in the log, when launcher.ini names no icon address.
bool GuildIconsConfigured() {
  if (!Trim(shell::GuildIconUrlSetting()).empty()) return true;
  LogLine(kNoGuildIconAddressText, shell::kWhite);
  return false;
}

bool GuildIconStep() {
  shell::AppState& app = shell::App();
  // Without an address there is nobody to ask: the run goes on without the icons.
  if (!GuildIconsConfigured()) return true;
  LogLine(kFetchingIconVersionText, shell::kWhite);
  std::string text;
  try {
    text = net::DownloadText(IconQuery("3"));
  } catch (const std::exception&) {
    LogLine(shell::kConnectionErrorText, shell::kRed);
    shell::SetStopVisible(false);
    return false;
  }
  std::string v = Trim(text);
  if (v.empty()) {
    v = "-1";
    LogLine(kTryLaterText, shell::kRed);
  }
  int a = 0;
  if (CharCount(v) >= 6) {
    a = app.GuildIconVer;
    LogLine(kIconVersionErrorText, shell::kRed);
    try {
      shell::WriteLogFile(std::string(kIconVersionErrorText) + ":" + v);
    } catch (const std::exception&) {
      // The log file is a diagnostic; a failure to write it must not end the run.
    }
  } else {
    const auto parsed = shell::ParseInteger(v);
    if (!parsed)
      throw platform::Error("'" + shell::PrintableText(v) + "' is not a valid integer value");
    a = *parsed;
    if (a >= 0) LogMore(v, shell::kGreen);
  }
  LogMore(kCurrentIconVersionText, shell::kWhite);
  if (a == app.GuildIconVer || a < 1) {
    LogMore(std::to_string(app.GuildIconVer), shell::kGreen);
    return true;
  }
  LogMore(std::to_string(app.GuildIconVer), shell::kRed);
  const bool ok = RefreshGuildIcons(a);
  shell::ShowVersionStatus();
  return ok && !app.StopRequested;
}

bool RefreshGuildIcons(int n) {
  if (!GuildIconsConfigured()) return false;
  DeleteWorkingFiles();
  LogLine(kFetchingIconsText, shell::kLightOrange);
  const net::TransferLimits limits = net::Limits();
  if (!FetchIconFile(kIconPng, "1", limits.icon_picture_body)) return false;
  if (!FetchIconFile(kIconTxt, "2", limits.icon_index_body)) return false;
  if (!WaitGameClosed(kGameClient, true)) {
    LogLine(kUpdateCancelledText, shell::kRed);
    return true;
  }
  if (InstallGuildIcons(n)) shell::App().GuildIconVer = n;
  return true;
}

bool InstallGuildIcons(int n) {
  // File errors (texture, archive, settings) are installation failures: reported here, and the
  // update run goes on.
  try {
    return Install(n);
  } catch (const std::exception& e) {
    LogLine(shell::LoggedErrorText(e), shell::kRed);
    return false;
  }
}

void RefreshKlanButClick() {
  try {
    if (!shell::Confirm(kAskGuildIconsText, shell::ConfirmButtons::kOkCancel)) return;
    // A stop asked of an earlier operation must not cancel this one before it starts.
    shell::App().StopRequested = false;
    shell::SetControlsEnabled(false);
    try {
      RefreshGuildIcons(shell::App().GuildIconVer);
    } catch (const std::exception& e) {
      LogLine(shell::LoggedErrorText(e), shell::kRed);
    }
    shell::SetControlsEnabled(true);
    shell::ShowVersionStatus();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  }
}

}  // namespace update
