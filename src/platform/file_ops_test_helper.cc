// The file layer's test seams: the older countdowns and "fail or crash at file operation N"
// (contract in file_ops_test_helper.h). Portable: the system files only call the hook
// (file_fault_hook.h), which these seams install on first use; built into the test library only.
#include "platform/file_ops_test_helper.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_fault_hook.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"

namespace platform {
namespace {

std::atomic<int64_t> g_operation_countdown{-1};
std::atomic<int64_t> g_write_countdown{-1};

// True when the countdown has run out; otherwise counts one more success.
bool CountdownRanOut(std::atomic<int64_t>& countdown) {
  int64_t left = countdown.load();
  while (left >= 0) {
    if (left == 0) return true;
    if (countdown.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

// What puts a region of a file back: its bytes from `offset` (as long as they were) and its size.
struct Undo {
  int64_t size = 0;
  int64_t offset = 0;
  std::string bytes;
};

struct TrackedFile {
  bool created = false;     // created since the seam was armed and not flushed since
  std::vector<Undo> undos;  // since the last flush, oldest first
};

struct FaultState {
  std::mutex mu;
  int64_t target = 0;
  int64_t counted = 0;
  FaultKind kind = FaultKind::kFail;
  bool reached = false;
  bool dead = false;
  std::map<std::string, TrackedFile> files;  // by native path
};

FaultState& State() {
  static FaultState state;
  return state;
}

std::string Key(std::string_view path) { return NativePath(path); }

// Counts one operation; false when it is the armed one or the process is dead.
bool Count(FaultState& s) {
  if (s.dead) return false;
  if (++s.counted != s.target) return true;
  s.reached = true;
  if (s.kind == FaultKind::kCrash) s.dead = true;
  return false;
}

// The bytes of `path` in [from, to) clipped to its size, and that size; reads bypass the seam.
Undo Snapshot(std::string_view path, int64_t from, int64_t to) {
  Undo u;
  if (!FileExists(path)) return u;
  auto f = FileStream::Open(path, OpenMode::kReadShared);
  u.size = f->Size();
  u.offset = std::min(from, u.size);
  const int64_t end = std::min(to, u.size);
  if (end > u.offset) {
    u.bytes.resize(static_cast<size_t>(end - u.offset));
    f->Seek(u.offset);
    u.bytes.resize(static_cast<size_t>(f->Read(u.bytes.data(), end - u.offset)));
  }
  return u;
}

// Records how to undo a change of [from, to) of an existing file, unless the file is one the
// roll-back removes anyway.
void Remember(FaultState& s, std::string_view path, int64_t from, int64_t to) {
  TrackedFile& t = s.files[Key(path)];
  if (t.created) return;
  t.undos.push_back(Snapshot(path, from, to));
}

void PutBack(const std::string& path, const TrackedFile& t) {
  if (t.created) {
    DeleteFile(path);
    return;
  }
  if (t.undos.empty() || !FileExists(path)) return;
  auto f = FileStream::Open(path, OpenMode::kReadWriteExclusive);
  for (auto u = t.undos.rbegin(); u != t.undos.rend(); ++u) {
    f->Seek(u->offset);
    f->WriteAll(u->bytes.data(), static_cast<int64_t>(u->bytes.size()));
    f->SetSize(u->size);
  }
  f->Flush();
}

// Whether "fail or crash at operation N" is armed; the countdowns apply either way.
std::atomic<bool> g_armed{false};
bool Armed() { return g_armed.load(std::memory_order_relaxed); }

bool FaultBeforeWrite(const std::string& path, int64_t position, int64_t count) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  Remember(s, path, position, position + count);
  return true;
}

bool FaultBeforeResize(const std::string& path, int64_t size) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  Remember(s, path, size, INT64_MAX);
  return true;
}

bool FaultBeforeFlush(const std::string& path) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  s.files.erase(Key(path));  // synced: nothing to undo, and its name stays
  return true;
}

bool FaultBeforeCreate(std::string_view path) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  if (FileExists(path)) {
    Remember(s, path, 0, INT64_MAX);  // truncated: its synced bytes come back
  } else {
    TrackedFile& t = s.files[Key(path)];
    t.created = true;
    t.undos.clear();
  }
  return true;
}

bool FaultBeforeRename(std::string_view from, std::string_view to) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  // The file replaced at `to` is gone for good; `from`'s unsynced state moves with its name.
  auto it = s.files.find(Key(from));
  s.files.erase(Key(to));
  if (it != s.files.end()) {
    TrackedFile moved = std::move(it->second);
    s.files.erase(it);
    s.files[Key(to)] = std::move(moved);
  }
  return true;
}

bool FaultBeforeFileSystemSync() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  s.files.clear();  // every file synced: nothing to undo
  return true;
}

bool FaultBeforeDelete(std::string_view path) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  if (!Count(s)) return false;
  s.files.erase(Key(path));
  return true;
}

bool FaultAlive() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  return !s.dead;
}

bool FaultCountOperation() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  return Count(s);
}

// Folders that an unsynced rename went into, not synced since (native paths, no trailing slash).
struct RenameState {
  std::mutex mu;
  std::set<std::string> folders;
  bool fail_syncs = false;  // FailFolderSyncs
};

RenameState& Renames() {
  static RenameState state;
  return state;
}

std::string FolderKey(std::string_view folder) {
  std::string key = NativePath(folder);
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return key;
}

// The hook the file layer calls: the countdowns first, then the armed fault.
class SeamHook final : public FileFaultHook {
 public:
  bool BeforeWrite(const std::string& path, int64_t position, int64_t count) override {
    if (CountdownRanOut(g_write_countdown)) return false;
    return !Armed() || FaultBeforeWrite(path, position, count);
  }
  bool BeforeResize(const std::string& path, int64_t size) override {
    return !Armed() || FaultBeforeResize(path, size);
  }
  bool BeforeFlush(const std::string& path) override { return !Armed() || FaultBeforeFlush(path); }
  bool BeforeCreate(std::string_view path) override { return !Armed() || FaultBeforeCreate(path); }
  bool BeforeRename(std::string_view from, std::string_view to) override {
    if (CountdownRanOut(g_operation_countdown)) return false;
    return !Armed() || FaultBeforeRename(from, to);
  }
  bool BeforeDelete(std::string_view path) override {
    if (CountdownRanOut(g_operation_countdown)) return false;
    return !Armed() || FaultBeforeDelete(path);
  }
  bool Alive() override { return !Armed() || FaultAlive(); }
  bool CountOperation() override { return !Armed() || FaultCountOperation(); }
  bool StandsForDisk() override { return Armed(); }
  bool BeforeFileSystemSync() override { return !Armed() || FaultBeforeFileSystemSync(); }
  void AfterUnsyncedRename(std::string_view to) override {
    RenameState& r = Renames();
    std::lock_guard lock(r.mu);
    r.folders.insert(FolderKey(DirectoryOf(to)));
  }
  bool BeforeFolderSync(std::string_view folder) override {
    RenameState& r = Renames();
    std::lock_guard lock(r.mu);
    if (r.fail_syncs) return false;
    r.folders.erase(FolderKey(folder));
    return true;
  }
};

// Installed on the first use of any seam and kept: off, it lets every operation through.
void InstallSeam() {
  static SeamHook hook;
  InstallFileFaultHook(&hook);
}

}  // namespace

void SetFileOperationFailureCountdown(int64_t operations) {
  InstallSeam();
  g_operation_countdown = operations;
}

void WatchFolderSyncs() {
  InstallSeam();
  RenameState& r = Renames();
  std::lock_guard lock(r.mu);
  r.folders.clear();
  r.fail_syncs = false;
}

void FailFolderSyncs(bool fail) {
  InstallSeam();
  RenameState& r = Renames();
  std::lock_guard lock(r.mu);
  r.fail_syncs = fail;
}

std::vector<std::string> FoldersAwaitingSync() {
  RenameState& r = Renames();
  std::lock_guard lock(r.mu);
  return {r.folders.begin(), r.folders.end()};
}

void SetWriteFailureCountdown(int64_t writes) {
  InstallSeam();
  g_write_countdown = writes;
}

void InjectFaultAt(int64_t n, FaultKind kind) {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  s.target = n;
  s.counted = 0;
  s.kind = kind;
  s.reached = false;
  s.dead = false;
  s.files.clear();
  InstallSeam();
  g_armed = true;
}

void InjectFaultAtNextOperation() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  s.target = s.counted + 1;
}

bool FaultReached() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  return s.reached;
}

void ClearInjectedFaults() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  g_armed = false;
  s.files.clear();
  s.dead = false;
}

std::vector<std::string> UnsyncedFiles() {
  FaultState& s = State();
  std::lock_guard lock(s.mu);
  std::vector<std::string> out;
  for (const auto& [path, tracked] : s.files) {
    if (tracked.created || !tracked.undos.empty()) out.push_back(path);
  }
  return out;
}

void RollBackToLastSync(Loss loss) {
  const std::vector<std::string> unsynced = UnsyncedFiles();
  FaultState& s = State();
  std::map<std::string, TrackedFile> files;
  bool crashed = false;
  {
    std::lock_guard lock(s.mu);
    g_armed = false;  // the roll-back's own writes go straight through
    crashed = s.dead;
    files.swap(s.files);
    s.dead = false;
  }
  if (!crashed || loss.what == Loss::kNothing) return;
  for (const auto& [path, tracked] : files) {
    if (loss.what == Loss::kOneFile &&
        (loss.file >= unsynced.size() || unsynced[loss.file] != path)) {
      continue;
    }
    PutBack(path, tracked);
  }
}

}  // namespace platform
