#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "check/check_engine.h"
#include "check/check_reporter.h"
#include "check/check_run_config.h"
#include "check/fetched_file.h"
#include "check/folder_listing.h"
#include "check/hash_ahead.h"
#include "check/open_archive.h"
#include "check/prepared_patch.h"
#include "check/run_outcome.h"
#include "check/transfer_speed.h"
#include "net/transfer_pool.h"
#include "pck/stream.h"
#include "shell/ui.h"
#include "update/patch_index.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

namespace verify {

// How one list line ended.
enum class LineOutcome {
  kHandled,    // the file is right, or it has been brought in
  kStop,       // the run must stop (StopRequested is set)
  kAbandoned,  // an error was reported; the run goes on
  kSkipped,    // not a line to handle (no name, a broken name, a file owned elsewhere)
};

// The check engine: one run over a file list on a thread of its own, given its configuration, a
// reporter and the command's outcome. Everything shown or asked goes through the reporter, and
// every write into an archive runs on the main thread through synchronous calls; this thread
// reads archives, hashes and decides. It reads no launcher.ini and no program-wide settings.
// Hashing ahead keeps this many jobs queued for its workers, taken from at most kAheadReach lines
// past the engine's, so that a long file (a 1 GB entry) on one worker leaves the other workers
// lines to hash.
inline constexpr uint32_t kAheadLines = 32;
// While the engine opens an archive (reads its table, saves its side file), this many.
inline constexpr uint32_t kAheadOpening = 2048;
inline constexpr uint32_t kAheadReach = 4096;

class TFullCheckThread {
 public:
  // `outcome` is the command's, which this run reports into; `config.list`, `config.archives`,
  // `reporter` and `outcome` outlive the run.
  TFullCheckThread(CheckRunConfig config, CheckReporter& reporter, RunOutcome& outcome);

  // The run on the engine thread, from start to end; sets CheckDone as its very last action.
  void Execute();
  // The end of a run that went through its list, on the main thread once Execute has returned:
  // commits the outcome (Version := latest_version) and shows the final texts.
  void Finish();

  RunResult result() const;
  // Where a stopped run may continue (CheckState's resume point), once Execute has returned.
  uint32_t resume_index() const { return resume_index_; }
  const std::string& resume_list() const { return resume_list_; }

 private:
  // The run (full_check_thread.cc). Display operations, each run on the main thread.
  void ShowMsg();                       // msg, white, new line
  void AppendError();                   // msg, red, same line
  void AppendDone();                    // "готово", green
  void AppendFailure();                 // "ошибка", red
  void ShowProgress();                  // progress bar parts complete := progr_value
  void Trace(const std::string& line);  // launcher.log, only in debug

  void Walk(bool& stopped);
  LineOutcome ProcessLine(const std::string& line);

  // Hashing ahead (full_check_thread_hash_ahead.cc). Queues the coming lines' files for hashing
  // ahead, up to kAheadLines jobs waiting, from the lines after the current one.
  void ScheduleAhead();
  // Whether line `line` names an entry of an archive the run has not opened yet.
  bool OpensArchive(uint32_t line);
  // The digest of the current line's `path` (its `entry` in an archive) from the workers, when
  // it is still good; false when it is not, or there are no workers, or a stop came meanwhile.
  bool DigestAhead(bool loose, const std::string& path, const pck::fileTableEntry* entry,
                   std::string& digest);

  // Archives (full_check_thread_archives.cc). The files of archive `name` in the client folder.
  std::string PckPath(const std::string& name) const;
  std::string PkxPath(const std::string& name) const;
  std::string SidePath(const std::string& name) const;
  bool InitFile(int i);
  bool CreateArchive(int i);
  // Saves the side file of an archive whose table was just read; false (reported in red) when
  // it cannot be written.
  bool SaveSideFile(int i);
  void CloseFile(int i);
  void CloseArchives();
  void DoneFiles(bool stopped);
  void DoneFile(int i, bool stopped);

  // One line (full_check_thread_lines.cc).
  LineOutcome CheckListedFile(const std::string& expected);
  bool FindArchive(const std::string& path);
  LineOutcome CheckArchiveEntry(const std::string& expected);
  LineOutcome CheckLooseFile(const std::string& expected);
  // Fetches the current entry's compressed copy into mem_ and checks it against `expected`;
  // false when the user declined a retry or stopped. Sets raw_ when the entry is to be stored
  // expanded.
  bool FetchEntry(const std::string& expected, const std::string& remote);
  bool ReadLocalEntry(const std::string& expected, LineOutcome& outcome);
  void StoreEntry(int idx, const std::string& inner);
  // An empty line, then "Ошибка записи файла <name>: <reason>" in red, also in launcher.log.
  void ReportStoreFailure(const std::exception& e);
  bool FetchLooseFile(const std::string& expected, const std::string& target);
  // Puts the folders that fetched files were renamed into on the disk (each once), so that a
  // power loss from then on keeps the new files; before the run ends, and whenever the engine
  // would only wait.
  void SyncRenamedFolders();
  // Patches (full_check_thread_patches.cc): the current line's file from a patch of its present
  // copy (MD5 `present`); false, with one launcher.log line when a patch was tried, to fetch the
  // whole copy instead. An entry is left in mem_ or raw_ as FetchEntry leaves it.
  bool PatchLooseFile(const std::string& present, const std::string& expected,
                      const std::string& path);
  bool PatchArchiveEntry(int idx, const std::string& present, const std::string& expected);
  // The current line's patch from `present` to `expected`, applied to `base` into `out` on the
  // transfer pool's prepare workers (fetched ahead, or now); nullptr when there is none, or it
  // gave no file (logged unless the run stops). The patch used is patch_used_.
  std::shared_ptr<PreparedPatch> TakePreparedPatch(const std::string& present,
                                                   const std::string& expected,
                                                   const PatchBase& base, const std::string& out);
  // Lets go of the patch fetched ahead for `line` (its prepared file with it).
  void DropPatchAhead(uint32_t line);
  const update::PatchEntry* patch_used_ = nullptr;  // the patch TakePreparedPatch gave last
  struct PatchAheadRequest {
    std::string path;  // of the patch
    PatchBase base;
    std::string out;
    std::shared_ptr<PreparedPatch> prepared;
  };
  std::map<uint32_t, PatchAheadRequest> patch_ahead_;  // by line, the patches fetched ahead
  std::string FetchLine() const;                       // the trace line of a download
  std::string PercentText() const;
  void RestoreProgress();

  // Fetching ahead (full_check_thread_fetch_ahead.cc). The files of the coming lines whose present
  // copies differ are fetched ahead by concurrent transfers; each line takes its own result at its
  // turn, so that everything shown and stored happens in list order.
  void StartFetching();
  void EndFetching();
  void ScheduleFetches(uint32_t current);
  // Whether line `line`'s file is known to need fetching; fills `request` when it is. Not known
  // yet: kAwaitDigest while the digest of its present copy is being computed, else kUnknown.
  enum class FetchDecision { kUnknown, kAwaitDigest, kFetch, kNone };
  FetchDecision DecideFetch(uint32_t line, net::FetchRequest& request);
  // The current line's file, when the list says it changed, is fetched while its present copy
  // is hashed (the later lines' are by ScheduleFetches).
  void FetchAtOnce();
  // Fetching a line's patch ahead (DecideFetch): the request for `request`, and kFetch.
  FetchDecision PatchAhead(uint32_t line, const std::string& s1, const std::string& expected,
                           const update::PatchEntry& patch, PatchBase base,
                           net::FetchRequest& request);
  // What fetch_decided_ holds per line.
  enum : uint8_t { kFetchUndecided, kFetchDecided, kFetchAwaitingDigest };
  // The current line's transfer, failures reported and offered for retry as the download
  // starters do; false when it was declined or stopped.
  bool FetchThroughPool(const net::FetchRequest& request, bool loose, net::FetchResult& result);
  // The retry dialog for a transfer of the current line; true: fetch again.
  bool OfferTransferRetry(const std::string& name, const std::string& error);
  // The retry dialog for a fetched copy that failed its check; true: fetch again.
  bool OfferRetry(const std::string& name, const std::string& reason);
  bool Interrupted() const;  // a stop was asked for, or the launcher is closing
  void ShowFetchStatus(const std::string& text);
  // The rate and the time left, while transfers run ("" otherwise).
  std::string SpeedSuffix();
  void ReportDownloaded();

  const CheckRunConfig config_;
  const std::string& final_msg = config_.final_msg;
  const std::string& handpath = config_.handpath;  // empty: files are downloaded
  const std::vector<std::string>* const md5list = config_.list;
  CheckReporter& reporter_;
  RunOutcome* const outcome;

  // Run state.
  std::string msg;  // the text the display operations show
  int32_t total_files = 0;
  int32_t progr_value = 0;
  bool finished_ = false;  // went through the list: Finish commits
  int64_t elapsed_seconds_ = 0;
  uint32_t resume_index_ = 0;  // the resume point the run leaves
  std::string resume_list_;
  OpenArchives archives_;  // per template of config_.archives, open while the run works
  const update::PckTemplate& Template(int i) const {
    return (*config_.archives)[static_cast<size_t>(i)];
  }
  OpenArchive& Archive(int i) { return archives_[static_cast<size_t>(i)]; }
  int current_archive_ = -1;
  uint32_t unzipped_size_ = 0;
  std::string name_;        // the current name, unescaped, original case
  std::string lower_name_;  // the same in lower case
  int32_t line_ = 0;        // the current line, an index into md5list
  pck::MemoryStream mem_;
  std::string raw_;  // expanded bytes of a fetched entry that is stored raw
  bool store_raw_ = false;
  std::string store_file_;     // a fetched entry's body kept in this file instead of mem_
  std::string list_identity_;  // ResumeListIdentity of md5list
  uint32_t start_line_ = 0;    // the line the walk starts at (0, or where a stopped run ended)
  std::unique_ptr<HashAhead> ahead_;
  uint32_t scheduled_until_ = 0;  // the next line that ScheduleAhead looks at
  size_t archives_open_ = 0;      // archives open when the lines up to scheduled_until_ were seen
  // Loose files written in this run, by a hash of their lower-cased path: a list may name any
  // number of them, and a name taken for another only makes a digest from before untrusted.
  std::unordered_set<uint64_t> written_;
  // Which loose files are there, each folder read once for the run.
  FolderListing folders_;
  void MarkWritten(const std::string& path);
  bool Written(const std::string& path) const;
  BatchFlush copy_flush_{config_.client_dir};  // fetched copies written, flushed in batches
  std::set<std::string> unsynced_folders_;     // SyncRenamedFolders syncs them
  size_t unsynced_renames_ = 0;
  // A folder sync failed: the renames since the one before may not survive a power loss, so the
  // run neither completes nor leaves a resume point past start_line_.
  bool renames_unsure_ = false;
  bool bar_shows_transfer_ = false;  // the progress bar shows a file's bytes, not the lines

  std::unique_ptr<net::TransferPool> pool_;      // while files are downloaded
  uint32_t fetch_window_ = 0;                    // lines fetched ahead of the current one
  uint32_t fetch_from_ = 0;                      // lines before it are decided
  std::vector<uint8_t> fetch_decided_;           // per line: kFetchUndecided...
  std::map<std::string, uint32_t> fetch_names_;  // lower-case name -> the last line seen with it
  std::string fetch_base_;                       // the server the pool fetches from
  RateMeter rate_;
  uint64_t downloaded_bytes_ = 0;
  uint64_t download_ms_ = 0;
};

}  // namespace verify
