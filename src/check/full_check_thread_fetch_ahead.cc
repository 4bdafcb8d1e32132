// Fetching ahead: the files of the coming lines whose present copies differ are fetched by
// concurrent transfers while the engine works; each line takes its own body at its turn.
#include <algorithm>

#include "check/fetched_file.h"
#include "check/full_check_thread.h"
#include "check/local_files.h"
#include "check/run_texts.h"
#include "check/streamed_file.h"
#include "net/download_workers.h"
#include "net/downloads.h"
#include "net/transfer_failure.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "update/archive_templates.h"
#include "update/delta_updates.h"
#include "update/encode_path.h"
#include "update/list_file.h"

namespace verify {
namespace {

// How often the status line follows a running transfer.
constexpr uint64_t kStatusMs = 500;

void WriteLog(const std::string& text) {
  try {
    shell::WriteLogFile(text);
  } catch (const std::exception&) {
  }
}

// Why a transfer failed, as the player reads it.
std::string ShownError(const net::FetchResult& r) {
  return shell::ErrorText(r.cause, net::ServerOfUrl(r.url), r.status, r.error);
}

// What the download worker of a transfer shows when it fails: a loose file's worker names the
// file on a new line, an archive entry's says "отменено" on the current line.
void ReportTransferFailure(CheckReporter& reporter, const net::FetchResult& r, bool named,
                           const std::string& name) {
  const std::string url_line = "Url: " + r.url + "\r\r" + r.error;
  switch (r.kind) {
    case net::HttpErrorKind::kConnectionClosed:
      reporter.Log(named ? net::kConnectionClosedText : net::kCancelled, shell::kRed, named);
      WriteLog(std::string(net::kConnectionClosedText) + "\r\r" + url_line);
      break;
    case net::HttpErrorKind::kConnectTimeout:
      reporter.Log(named ? net::kConnectTimeoutText : net::kCancelled, shell::kRed, named);
      WriteLog(std::string(net::kConnectTimeoutText) + "\r\r" + url_line);
      break;
    case net::HttpErrorKind::kStatus:
    case net::HttpErrorKind::kOther:
      reporter.Log(named ? net::kDownloadFailed + name : std::string(net::kCancelled), shell::kRed,
                   named);
      reporter.LogWholeLine(ShownError(r), shell::kWhite);
      WriteLog(url_line);
      break;
  }
}

}  // namespace

void TFullCheckThread::StartFetching() {
  if (!handpath.empty()) return;
  const int transfers = config_.transfers;
  fetch_window_ =
      transfers > 1 ? static_cast<uint32_t>(std::max<int>(kAheadLines, transfers * 4)) : 0;
  fetch_from_ = 0;
  fetch_decided_.assign(md5list->size(), kFetchUndecided);
  fetch_names_.clear();
  net::TransferPool::Options o;
  o.concurrency = transfers;
  o.max_rate = config_.max_rate;
  o.stop = [this] { return Interrupted(); };
  o.connect_timeout_ms = config_.connect_timeout_ms;
  o.read_timeout_ms = config_.read_timeout_ms;
  pool_ = std::make_unique<net::TransferPool>(o);
  pool_->SetBase(fetch_base_);
}

void TFullCheckThread::EndFetching() {
  if (!pool_) return;
  downloaded_bytes_ += pool_->BytesReceived();
  download_ms_ += pool_->ActiveMs();
  pool_.reset();  // ends what still runs; the partial bodies stay for the next attempt
}

TFullCheckThread::FetchDecision TFullCheckThread::DecideFetch(uint32_t line,
                                                              net::FetchRequest& request) {
  std::string name, expected;
  update::SplitListLine((*md5list)[line], name, expected);
  const std::string s = update::UnescapeListName(name);
  if (s.empty() || !update::IsSafeListName(s) || !update::IsListedMd5(expected)) {
    return FetchDecision::kNone;
  }
  const std::string s1 = platform::LowerCase(s);
  if (s1.find_first_of("?*") != std::string::npos || s1 == kGuildIconDds || s1 == kGuildIconTxt) {
    return FetchDecision::kNone;
  }
  // A name listed again on a line not yet handled waits: the earlier line may bring it in. Names
  // last seen on handled lines are forgotten now and then, so that only the window's are kept.
  if (fetch_names_.size() >= 2 * (fetch_window_ + kAheadReach)) {
    std::erase_if(fetch_names_,
                  [&](const auto& name) { return name.second < static_cast<uint32_t>(line_); });
  }
  auto [seen, first] = fetch_names_.emplace(s1, line);
  if (!first && seen->second != line) {
    if (seen->second >= static_cast<uint32_t>(line_)) return FetchDecision::kUnknown;
    seen->second = line;
  }
  // The request, named on the server only once the file is known to be fetched.
  auto fetch = [&] {
    try {
      request.remote_path = "element\\" + update::EncodePath(s1);
    } catch (const std::exception&) {
      return FetchDecision::kNone;  // reported at the line's turn
    }
    request.line = line;
    request.body_file = IncomingBodyFor(config_.client_dir, s1, expected);
    return FetchDecision::kFetch;
  };
  const int i = update::FindTemplateIndex(*config_.archives, s1);
  std::optional<HashAhead::Job> job;
  if (ahead_) job = ahead_->Peek(line);
  // No digest of the present copy to go by: one may still be being computed.
  auto undecided = [&] {
    return !job && ahead_ && ahead_->Unfinished(line) ? FetchDecision::kAwaitDigest
                                                      : FetchDecision::kUnknown;
  };
  if (i >= 0) {
    const OpenArchive& archive = Archive(i);
    // An archive is opened (and maybe repaired) at the turn of its first line.
    if (!archive.opened) return FetchDecision::kUnknown;
    if (!archive.stream) return FetchDecision::kNone;
    auto found = archive.names.find(update::StripRemovePath(Template(i), s1));
    if (found == archive.names.end()) return fetch();
    const pck::fileTableEntry& e = archive.table[static_cast<size_t>(found->second)];
    if (!job || job->loose || job->digest.empty() ||
        job->entry.fileDataOffset != e.fileDataOffset ||
        job->entry.fileDataCompressedSize != e.fileDataCompressedSize) {
      return undecided();
    }
    // A line that a patch brings in fetches the patch instead.
    if (const update::PatchEntry* patch = update::FindRunPatch(job->digest, expected))
      return PatchAhead(line, s1, expected, *patch, {false, archive.stream->PckFileName(), e},
                        request);
    return job->digest != expected ? fetch() : FetchDecision::kNone;
  }
  const std::string path = config_.client_dir + "element\\" + s;
  if (Written(path)) return FetchDecision::kUnknown;
  if (folders_.FileExists(path)) {
    if (!job || !job->loose || job->digest.empty()) {
      // The update says the file changed: its copy is fetched while the present one is hashed
      // (and dropped at the line's turn if that one is right after all), unless a patch may
      // stand in for the copy, which the present copy's digest chooses.
      if (!config_.listed_changed || update::RunPatchesTo(expected)) return undecided();
    } else {
      if (job->digest == expected) return FetchDecision::kNone;
      if (const update::PatchEntry* patch = update::FindRunPatch(job->digest, expected))
        return PatchAhead(line, s1, expected, *patch, {true, path, {}}, request);
    }
  }
  if (fetch() != FetchDecision::kFetch) return FetchDecision::kNone;
  // Its body is expanded and hashed as it arrives, ahead of the line's turn.
  request = StreamedFileRequest(line, std::move(request.remote_path), std::move(request.body_file),
                                IncomingPathFor(config_.client_dir, path), expected, &copy_flush_);
  return FetchDecision::kFetch;
}

void TFullCheckThread::FetchAtOnce() {
  const uint32_t line = static_cast<uint32_t>(line_);
  if (!pool_ || fetch_window_ == 0 || !config_.listed_changed || pool_->Has(line)) return;
  net::FetchRequest request;
  if (DecideFetch(line, request) == FetchDecision::kFetch) pool_->Add(std::move(request));
}

void TFullCheckThread::ScheduleFetches(uint32_t current) {
  if (!pool_ || fetch_window_ == 0) return;
  const uint32_t last = static_cast<uint32_t>(md5list->size()) - 1;
  const uint32_t end =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{current} + fetch_window_, last));
  fetch_from_ = std::max(fetch_from_, current + 1);
  // Bodies waiting for their turn are bounded by the window; the pool bounds their memory.
  const size_t max_pending = static_cast<size_t>(fetch_window_);
  // The window's new requests go to the pool together, in one hand-over.
  std::vector<net::FetchRequest> requests;
  const size_t pending = pool_->Pending();
  // Topped up once a quarter of the window has been taken, not after every line: the transfer
  // thread is woken once per batch, and has the rest of the window to go on with meanwhile.
  if (pending + std::max<size_t>(1, max_pending / 4) > max_pending) return;
  bool all_decided = true;
  for (uint32_t b = fetch_from_; b <= end; ++b) {
    // The window is looked at for every line the engine takes: a line waiting for its digest is
    // decided again only once the digest is in, not parsed and looked up dozens of times.
    if (fetch_decided_[b] == kFetchAwaitingDigest && ahead_ && ahead_->Unfinished(b)) {
      all_decided = false;
    } else if (fetch_decided_[b] != kFetchDecided) {
      if (pending + requests.size() >= max_pending) break;
      net::FetchRequest request;
      switch (DecideFetch(b, request)) {
        case FetchDecision::kFetch:
          requests.push_back(std::move(request));
          fetch_decided_[b] = kFetchDecided;
          break;
        case FetchDecision::kNone:
          fetch_decided_[b] = kFetchDecided;
          break;
        case FetchDecision::kAwaitDigest:
          fetch_decided_[b] = kFetchAwaitingDigest;
          all_decided = false;
          break;
        case FetchDecision::kUnknown:
          fetch_decided_[b] = kFetchUndecided;
          all_decided = false;
          break;
      }
    }
    if (all_decided) fetch_from_ = b + 1;
  }
  if (!requests.empty()) pool_->Add(std::move(requests));
}

std::string TFullCheckThread::SpeedSuffix() {
  if (!pool_) return {};
  rate_.Sample(platform::TickCount(), downloaded_bytes_ + pool_->BytesReceived());
  const double rate = rate_.BytesPerSecond();
  if (rate <= 0) return {};
  return "  " + SpeedText(rate, pool_->BytesAnnouncedRemaining());
}

void TFullCheckThread::ShowFetchStatus(const std::string& text) {
  reporter_.Status(text);
  reporter_.StatusVisible(true);
}

bool TFullCheckThread::OfferTransferRetry(const std::string& name, const std::string& error) {
  reporter_.Taskbar(shell::TaskbarState::kError, 1, 1);
  std::string server;
  if (!reporter_.AskRetry(net::kFileRetryText + name + "\r\n" + error, server)) return false;
  // The transfers still to come go to the server chosen now.
  if (server != fetch_base_) {
    fetch_base_ = server;
    if (pool_) pool_->SetBase(fetch_base_);
  }
  reporter_.Log(net::kContinueChecking, shell::kWhite, true);
  return true;
}

bool TFullCheckThread::FetchThroughPool(const net::FetchRequest& request, bool loose,
                                        net::FetchResult& result) {
  const std::string name = platform::FileNameOf(name_);
  const uint32_t line = request.line;
  const std::string status = name + msg;
  for (;;) {
    pool_->Add(request);
    // A body fetched ahead is taken at once, without naming the file on the status line for an
    // instant; a line that must wait shows it, and lets the renames so far reach the disk.
    std::optional<net::FetchResult> r = pool_->Take(line, std::chrono::milliseconds(0));
    if (!r) {
      SyncRenamedFolders();
      ShowFetchStatus(status + SpeedSuffix());
    }
    uint64_t last_status = platform::TickCount();
    while (!r && !(r = pool_->Take(line, std::chrono::milliseconds(10)))) {
      if (Interrupted()) {
        pool_->StopAll();
        return false;
      }
      ScheduleFetches(line);
      const uint64_t now = platform::TickCount();
      if (now - last_status >= kStatusMs) {
        last_status = now;
        int64_t received = 0, expected = 0;
        if (pool_->Progress(line, received, expected) && expected > 0) {
          reporter_.Progress(received, expected);
          bar_shows_transfer_ = true;
        }
        ShowFetchStatus(status + SpeedSuffix());
      }
    }
    if (r->ok) {
      result = std::move(*r);
      return true;
    }
    if (r->stopped || Interrupted()) return false;
    // Fetched from a server left meanwhile: the line asks the one chosen since.
    if (r->base != fetch_base_) continue;
    ReportTransferFailure(reporter_, *r, loose, name);
    if (!OfferTransferRetry(name, ShownError(*r))) return false;
  }
}

void TFullCheckThread::ReportDownloaded() {
  if (downloaded_bytes_ == 0) return;
  const std::string amount = DownloadedText(downloaded_bytes_);
  const std::string rate = AverageRateText(downloaded_bytes_, download_ms_);
  const uint64_t saved = update::RunPatchSavings();
  reporter_.Log(kDownloadedLabel, shell::kWhite, true);
  reporter_.Log(amount, shell::kAmber, false);
  reporter_.Log(kAverageRateLabel, shell::kWhite, false);
  reporter_.Log(rate, shell::kAmber, false);
  if (saved > 0) {
    reporter_.Log(kPatchSavingsLabel, shell::kWhite, true);
    reporter_.Log(DownloadedText(saved), shell::kAmber, false);
  }
}

}  // namespace verify
