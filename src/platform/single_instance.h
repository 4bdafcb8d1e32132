#pragma once

#include <functional>
#include <string>

namespace platform {

// The single-instance guard. A named lock held for the process's life (a lock file in a folder
// private to the user on POSIX) and a local channel (a socket beside it) through which a second
// copy asks the first to flash, restore and raise its window.
class TiaSingleCopyApp {
 public:
  // What a second copy's request asks of the first copy's window.
  struct Request {
    bool flash = false;
    bool restore = false;
  };

  // Shows the second copy's warning box; set by the front end (through the ui port).
  using WarningFn = std::function<void(const std::string& text, const std::string& caption)>;
  // Called in the first copy (from a listener thread) when a second copy asks for the window.
  using ActivateFn = std::function<void(const Request&)>;

  TiaSingleCopyApp() = default;
  ~TiaSingleCopyApp();
  TiaSingleCopyApp(const TiaSingleCopyApp&) = delete;
  TiaSingleCopyApp& operator=(const TiaSingleCopyApp&) = delete;

  void SetWarning(WarningFn fn) { warning_ = std::move(fn); }
  void SetActivate(ActivateFn fn);

  // True when this is the only running copy (the lock is now held). False when another copy
  // holds it: then the warning is shown (aMessage) and the first copy is asked to flash
  // (aFlash) and restore (aRestore) its window named `aWndName`. A failure to create the lock
  // counts as no other copy: the program runs unguarded, and Problem() says why.
  bool Test(const std::string& aName, const std::string& aWndName, bool aFlash, bool aRestore,
            bool aMessage);

  // Why the lock could not be made (empty when it is held or another copy holds it).
  const std::string& Problem() const { return problem_; }

  // Lets the lock go before the program ends (a copy may start at once). Idempotent.
  void Release();

  // Releases the lock this process holds, if any: the self-update starts the new launcher, which
  // must not find the old one still running.
  static void ReleaseHeld();

 private:
  void StartListener();

  int hMutex = -1;  // the lock file's descriptor
  std::string problem_;
  int listen_fd_ = -1;
  std::string socket_path_;
  WarningFn warning_;
  ActivateFn activate_;
  struct Listener;
  Listener* listener_ = nullptr;
};

}  // namespace platform
