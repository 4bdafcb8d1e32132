// One line of the check run: compare the client's copy with the listed MD5 and bring in the file
// when they differ.
#include <cmath>

#include "check/fetched_file.h"
#include "check/full_check_thread.h"
#include "check/local_files.h"
#include "check/run_texts.h"
#include "check/streamed_file.h"
#include "net/download_workers.h"
#include "net/downloads.h"
#include "net/partial_download.h"
#include "pck/entry_codec.h"
#include "pck/table_writer.h"
#include "pck/zlib_util.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/engine_reporter.h"
#include "update/md5.h"

namespace verify {
namespace {

constexpr const char* kEmptyMd5 = "D41D8CD98F00B204E9800998ECF8427E";
// Renames into folders not synced yet, at most: what a power loss can make the next run fetch
// again.
constexpr size_t kRenamesPerSync = 256;

void LogError(const std::string& text) {
  try {
    shell::WriteLogFile(text);
  } catch (const std::exception&) {
  }
}

}  // namespace

bool TFullCheckThread::OfferRetry(const std::string& name, const std::string& reason) {
  reporter_.Taskbar(shell::TaskbarState::kError, 0, 0);
  std::string server;  // the transfer pool keeps its server: the next attempt may report a change
  if (!reporter_.AskRetry(net::kFileRetryText + name + "\r\n" + reason, server)) return false;
  reporter_.Log(net::kContinueChecking, shell::kWhite, true);
  return true;
}

std::string TFullCheckThread::PercentText() const {
  double share = total_files > 0 ? 100.0 / total_files * line_ : 0.0;
  return shell::Format(" (%d%%)", static_cast<int>(std::nearbyint(share)));
}

std::string TFullCheckThread::FetchLine() const {
  std::string url;
  try {
    url = net::ToUrlPath(fetch_base_ + "element\\" + update::EncodePath(lower_name_));
  } catch (const std::exception&) {
    url = net::ToUrlPath(fetch_base_ + "element\\");
  }
  return "Download " + url + " | " + name_;
}

void TFullCheckThread::RestoreProgress() {
  // Otherwise the bar still shows the lines (the walk moves it on now and then).
  if (!bar_shows_transfer_) return;
  bar_shows_transfer_ = false;
  reporter_.Progress(progr_value, total_files);
}

bool TFullCheckThread::FindArchive(const std::string& path) {
  int i = update::FindTemplateIndex(*config_.archives, path);
  if (i < 0) return false;
  if (!Archive(i).opened && !InitFile(i)) {
    outcome->Fail(RunOutcome::What::kArchive, Template(i).pckname, "cannot be opened");
    shell::App().StopRequested = true;
    Checks().ArchiveOpenFailed = true;
    return false;
  }
  current_archive_ = i;
  return true;
}

LineOutcome TFullCheckThread::CheckListedFile(const std::string& expected) {
  bool in_archive = FindArchive(lower_name_);
  if (Checks().ArchiveOpenFailed || shell::App().StopRequested) return LineOutcome::kStop;
  return in_archive ? CheckArchiveEntry(expected) : CheckLooseFile(expected);
}

LineOutcome TFullCheckThread::CheckArchiveEntry(const std::string& expected) {
  OpenArchive& archive = Archive(current_archive_);
  const std::string inner = update::StripRemovePath(Template(current_archive_), lower_name_);
  if (!archive.stream) {
    Trace("PCK with file not found");
    return LineOutcome::kHandled;
  }
  int idx = -1;
  auto found = archive.names.find(inner);
  if (found != archive.names.end()) idx = found->second;

  bool differs = true;
  std::string present;
  if (idx < 0) {
    Trace("File not found");
  } else {
    Trace("Reading from pck");
    const pck::fileTableEntry& e = archive.table[static_cast<size_t>(idx)];
    if (!DigestAhead(false, archive.stream->PckFileName(), &e, present)) {
      if (shell::App().StopRequested) return LineOutcome::kStop;
      present = pck::EntryMD5Hex(*archive.stream, e, pck::AskThrough(update::LauncherReporter()));
    }
    if (present.empty()) {
      Trace(kEntryReadFailedText);
      msg = kEntryReadFailedText;
      ShowMsg();
      msg = std::string(e.PathBytes());
      AppendError();
      present = kEmptyMd5;
    }
    Trace("Get file md5");
    differs = present != expected;
  }
  if (!differs) return LineOutcome::kHandled;

  mem_.Clear();
  progr_value = line_;
  msg = PercentText();
  Trace(FetchLine());

  if (handpath.empty()) {
    std::string remote;
    try {
      remote = "element\\" + update::EncodePath(lower_name_);
    } catch (const std::exception& e) {
      LogError(e.what());
      msg = shell::ErrorText(e);
      AppendError();
      return LineOutcome::kAbandoned;
    }
    if (!PatchArchiveEntry(idx, present, expected) && !FetchEntry(expected, remote)) {
      shell::App().StopRequested = true;
      return LineOutcome::kStop;
    }
  } else {
    LineOutcome outcome = LineOutcome::kHandled;
    if (!ReadLocalEntry(expected, outcome)) return outcome;
  }

  Trace("Download complete");
  try {
    StoreEntry(idx, inner);
  } catch (const std::exception& e) {
    // Nothing in the table points at what was written, so the archive stays sound; the line is
    // not done, and the run must not count the update as installed.
    ReportStoreFailure(e);
    return LineOutcome::kAbandoned;
  }
  RestoreProgress();
  return LineOutcome::kHandled;
}

void TFullCheckThread::ReportStoreFailure(const std::exception& e) {
  msg.clear();
  ShowMsg();
  LogError(FileWriteFailedText(name_, e.what()));
  msg = FileWriteFailedText(name_, shell::ErrorText(e));
  AppendError();
}

bool TFullCheckThread::FetchEntry(const std::string& expected, const std::string& remote) {
  shell::TransferScope transfer;  // fetches of a copy that failed its check count as retries
  const std::string body_file = IncomingBodyFor(config_.client_dir, lower_name_, expected);
  for (;;) {
    net::FetchResult fetched;
    mem_.Clear();
    if (!FetchThroughPool({static_cast<uint32_t>(line_), remote, body_file}, false, fetched)) {
      return false;
    }
    // What arrived must be the listed file before anything of it is stored.
    std::string reason;
    try {
      // A body in its file is checked and stored from there, a piece at a time, so that an
      // entry of any size needs no more memory than a small one.
      std::unique_ptr<pck::FileStreamAdapter> file;
      if (fetched.in_file) {
        file = std::make_unique<pck::FileStreamAdapter>(body_file, platform::OpenMode::kReadShared);
      } else {
        mem_ = pck::MemoryStream(std::move(fetched.body));
      }
      pck::Stream& body = file ? static_cast<pck::Stream&>(*file) : mem_;
      const uint64_t body_size = static_cast<uint64_t>(body.Size());
      uint64_t size = pck::GetUnzippedSize(body);
      // An archive entry's size is 32 bits; anything longer cannot be one.
      unzipped_size_ = size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
      body.Seek(0);
      store_raw_ = unzipped_size_ <= body_size;
      update::Md5 md5;
      pck::SinkStream sink([&](const uint8_t* data, size_t size) { md5.Update(data, size); });
      if (!store_raw_) {
        uint64_t n = pck::ExpandToStream(body, sink, body_size, unzipped_size_);
        if (n != unzipped_size_) reason = kSizeMismatchText;
      } else if (file) {
        pck::ExpandToStream(body, sink, body_size, body_size + 64);
      } else {
        pck::MemoryStream expanded;
        pck::ExpandToStream(body, expanded, body_size, body_size + 64);
        raw_ = expanded.TakeData();
        md5.Update(reinterpret_cast<const uint8_t*>(raw_.data()), raw_.size());
      }
      if (reason.empty() && md5.FinishHex() != expected) {
        reason = kSumMismatchText;
      }
    } catch (const std::exception& e) {
      reason = ExpandFailedText(shell::LoggedErrorText(e));
    }
    mem_.Seek(0);
    if (reason.empty()) {
      if (fetched.in_file) store_file_ = body_file;  // deleted once stored
      return true;
    }
    net::DeletePartial(body_file);
    LogError("Download check failed: " + reason + " | " + name_);
    if (Interrupted() || !OfferRetry(name_, reason)) return false;
  }
}

bool TFullCheckThread::ReadLocalEntry(const std::string& expected, LineOutcome& outcome) {
  std::string data;
  try {
    data = platform::ReadWholeFile(handpath + name_);
  } catch (const std::exception& e) {
    LogError(std::string(e.what()) + " file  " + name_);
    msg = shell::ErrorText(e) + " file  " + name_;
    AppendError();
    outcome = LineOutcome::kAbandoned;
    return false;
  }
  if (update::Md5Hex(data) != expected) {
    // The folder changed after it was listed; storing it would put a wrong file in place.
    msg = SourceChangedText(name_);
    LogError(msg);
    AppendError();
    outcome = LineOutcome::kAbandoned;
    return false;
  }
  if (data.size() > UINT32_MAX) {
    msg = TooLargeForArchiveText(name_);
    LogError(msg);
    AppendError();
    outcome = LineOutcome::kAbandoned;
    return false;
  }
  unzipped_size_ = static_cast<uint32_t>(data.size());
  std::string packed = pck::DeflateAll(data, 9);
  if (packed.size() < data.size()) {
    mem_ = pck::MemoryStream(std::move(packed));
    store_raw_ = false;
  } else {
    raw_ = std::move(data);
    store_raw_ = true;
  }
  return true;
}

void TFullCheckThread::StoreEntry(int idx, const std::string& inner) {
  OpenArchive& archive = Archive(current_archive_);
  pck::TPckStream& f = *archive.stream;
  platform::RunOnMainThread([&] {
    if (!f.Changed()) {
      f.SetSize(f.FileTableOffset());
      f.SetChanged(true);
    }
  });
  pck::fileTableEntry entry;
  entry.filePath = pck::StrToPckName(inner);
  entry.fileDataOffset = static_cast<uint64_t>(f.FileTableOffset());
  entry.fileName = inner;
  const std::string& bytes = store_raw_ ? raw_ : mem_.data();
  // The body's file goes once this entry is stored, or its store has failed.
  struct BodyFile {
    std::string path;
    ~BodyFile() {
      if (!path.empty()) net::DeletePartial(path);
    }
  } body_file{std::exchange(store_file_, std::string())};
  std::unique_ptr<pck::FileStreamAdapter> file;
  if (!body_file.path.empty()) {
    file =
        std::make_unique<pck::FileStreamAdapter>(body_file.path, platform::OpenMode::kReadShared);
  }
  if (store_raw_) {
    const uint32_t size = file ? unzipped_size_ : static_cast<uint32_t>(raw_.size());
    entry.fileDataDecompressedSize = size;
    entry.fileDataCompressedSize = size;
  } else {
    entry.fileDataDecompressedSize = unzipped_size_;
    entry.fileDataCompressedSize =
        static_cast<uint32_t>(file ? file->Size() : static_cast<int64_t>(mem_.Size()));
  }
  // Data first, then the table entry: a failed write leaves no entry pointing at missing data.
  platform::RunOnMainThread([&] {
    f.Seek(f.FileTableOffset());
    if (!file) {
      f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    } else if (store_raw_) {
      pck::ExpandToStream(*file, f, static_cast<uint64_t>(file->Size()), unzipped_size_);
    } else {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        const int64_t n = file->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n <= 0) break;
        f.WriteBuffer(buffer.data(), n);
      }
    }
    f.SetFileTableOffset(f.Position());
  });
  file.reset();
  if (idx < 0) {
    archive.table.push_back(entry);
    archive.names[inner] = static_cast<int32_t>(archive.table.size() - 1);
  } else {
    archive.table[static_cast<size_t>(idx)] = entry;
  }
  raw_.clear();
  mem_.Clear();
}

LineOutcome TFullCheckThread::CheckLooseFile(const std::string& expected) {
  const std::string path = config_.client_dir + "element\\" + name_;
  bool differs = true;
  std::string present;
  if (!folders_.FileExists(path)) {
    Trace("File not found");
  } else {
    Trace("Get file md5");
    FetchAtOnce();
    try {
      if (!DigestAhead(true, path, nullptr, present)) {
        if (shell::App().StopRequested) return LineOutcome::kStop;
        present = update::FileMD5(path);
      }
      differs = present != expected;
    } catch (const std::exception&) {
      LogError("Get md5 error");
      msg = kMd5FailedText;
      ShowMsg();
      msg = name_;
      AppendError();
    }
  }
  if (!differs) {
    // A copy fetched while the present one was hashed is not needed: nothing of it stays.
    if (pool_ && pool_->Has(static_cast<uint32_t>(line_))) {
      pool_->Forget(static_cast<uint32_t>(line_));
      net::DeletePartial(IncomingBodyFor(config_.client_dir, lower_name_, expected));
      // A copy expanded already is the request's too (no step writes it once Forget returns).
      platform::DeleteFile(IncomingPathFor(config_.client_dir, path));
    }
    return LineOutcome::kHandled;
  }

  try {
    ClearReadOnly(path);
  } catch (const std::exception&) {
  }
  progr_value = line_;
  msg = PercentText();
  Trace(FetchLine());

  if (handpath.empty()) {
    if (!PatchLooseFile(present, expected, path) && !FetchLooseFile(expected, path)) {
      shell::App().StopRequested = true;
      return LineOutcome::kStop;
    }
  } else {
    // Raises on a missing source or a copy that is not the listed file: the line is abandoned.
    CopyLocalFileChecked(config_.client_dir, handpath + name_, path, expected);
  }
  MarkWritten(path);
  Trace("Download complete");
  RestoreProgress();
  return LineOutcome::kHandled;
}

bool TFullCheckThread::FetchLooseFile(const std::string& expected, const std::string& target) {
  // A path that cannot be named on the server raises: the line is abandoned by the caller.
  const std::string remote = "element\\" + update::EncodePath(lower_name_);
  // The download goes to the incoming folder and replaces the target only once it is right.
  const std::string temp = IncomingPathFor(config_.client_dir, target);
  const std::string body_file = IncomingBodyFor(config_.client_dir, lower_name_, expected);
  const std::string name = platform::FileNameOf(name_);
  const net::FetchRequest request = StreamedFileRequest(static_cast<uint32_t>(line_), remote,
                                                        body_file, temp, expected, &copy_flush_);
  shell::TransferScope transfer;  // fetches of a copy that failed its check count as retries
  for (;;) {
    net::FetchResult fetched;
    if (!FetchThroughPool(request, true, fetched)) {
      platform::DeleteFile(temp);
      return false;
    }
    // The pool's workers have expanded the body into the incoming copy, hashing it as it was
    // written, and put it on the disk when it is right.
    const net::PreparedBody& prepared = fetched.prepared;
    if (!prepared.done && prepared.error.empty()) {
      platform::DeleteFile(temp);
      return false;  // stopped while it was being expanded; the body stays for the next run
    }
    // A body that came into memory has no file (the pool deleted any kept part it did not use).
    if (fetched.in_file || fetched.resumed_from > 0) net::DeletePartial(body_file);
    if (!prepared.error.empty()) {
      // As the download worker reports a body that does not expand.
      msg = net::kExpandFailed + name;
      reporter_.ErrorLine(msg);
      reporter_.LogWholeLine(prepared.error, shell::kWhite);
      LogError("Url: " + fetched.url + "\r\r" + prepared.detail);
      if (Interrupted() || !OfferTransferRetry(name, prepared.error)) {
        return false;
      }
      continue;
    }
    if (!prepared.store_error.empty()) throw platform::Error(prepared.store_error);
    if (prepared.digest == expected) {
      if (prepared.flush_ticket != 0) {
        try {
          copy_flush_.Ensure(prepared.flush_ticket, temp);
        } catch (const std::exception&) {
          platform::DeleteFile(temp);
          throw;
        }
      }
      std::string error;
      const std::string folder = platform::DirectoryOf(target);
      if (unsynced_folders_.count(folder) == 0) platform::CreateDirectories(folder);
      // The copy is on the disk already; its folder is synced with the others of the batch.
      if (!platform::RenameReplaceUnsynced(temp, target, &error)) {
        platform::DeleteFile(temp);
        throw platform::Error("Cannot replace " + name_ + ": " + error);
      }
      unsynced_folders_.insert(folder);
      if (++unsynced_renames_ >= kRenamesPerSync) SyncRenamedFolders();
      return true;
    }
    platform::DeleteFile(temp);
    const std::string reason = kSumMismatchText;
    LogError("Download check failed: " + reason + " | " + name_);
    if (Interrupted() || !OfferRetry(name_, reason)) return false;
  }
}

void TFullCheckThread::SyncRenamedFolders() {
  for (const std::string& folder : unsynced_folders_) {
    std::string error;
    // The file is in place, but a power loss may put the old one back: the run that counts it as
    // done may not complete on it.
    if (!platform::SyncFolder(folder, &error)) {
      renames_unsure_ = true;
      try {  // also called while the walk unwinds: nothing may escape
        const platform::Error e("Cannot sync " + folder + ": " + error, platform::ErrorCause::kIo,
                                folder);
        outcome->Fail(RunOutcome::What::kStep, folder, e.what());
        const std::string shown = platform::DisplayPath(folder);
        LogError(FileWriteFailedText(shown, e.what()));
        reporter_.ErrorLine(FileWriteFailedText(shown, shell::ErrorText(e)));
      } catch (const std::exception&) {
      }
    }
  }
  unsynced_folders_.clear();
  unsynced_renames_ = 0;
}

}  // namespace verify
