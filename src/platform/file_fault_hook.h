#pragma once

// The file layer's one test hook. Null in the programs, where each hook point costs one
// atomic load; the test library installs an implementation (file_ops_test_helper.cc) that fails,
// crashes or counts file operations. Only the system files of the file layer call it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class FileFaultHook {
 public:
  virtual ~FileFaultHook() = default;
  // Each is called before the operation changes anything, and returns false when the operation
  // must fail as the system would report it. Paths are program paths.
  virtual bool BeforeWrite(const std::string& path, int64_t position, int64_t count) = 0;
  virtual bool BeforeResize(const std::string& path, int64_t size) = 0;
  virtual bool BeforeFlush(const std::string& path) = 0;
  virtual bool BeforeCreate(std::string_view path) = 0;  // OpenMode::kCreate
  virtual bool BeforeRename(std::string_view from, std::string_view to) = 0;
  virtual bool BeforeDelete(std::string_view path) = 0;
  // An open for writing, or a step of WriteFileAtomically that is not counted: false fails it.
  virtual bool Alive() = 0;
  // A counted step of WriteFileAtomically on its own temporary file: false fails it.
  virtual bool CountOperation() = 0;
  // True while the hook stands for the disk: the file layer then makes no real syncs.
  virtual bool StandsForDisk() = 0;
  // RenameReplaceUnsynced has renamed a file to `to`; SyncFolder is about to sync `folder` (false
  // fails it).
  virtual void AfterUnsyncedRename(std::string_view to) { (void)to; }
  virtual bool BeforeFolderSync(std::string_view folder) {
    (void)folder;
    return true;
  }
  // A sync of the whole file system (every file's changes reach the disk), while the hook stands
  // for the disk; false fails it.
  virtual bool BeforeFileSystemSync() { return true; }
};

namespace file_hook {
extern std::atomic<FileFaultHook*> g_hook;
}  // namespace file_hook

// The installed hook, or null (always, in the programs).
inline FileFaultHook* InstalledFileFaultHook() {
  return file_hook::g_hook.load(std::memory_order_acquire);
}
// Installs `hook` (null removes it); it must outlive every file operation that may see it.
void InstallFileFaultHook(FileFaultHook* hook);

}  // namespace platform
