#include <atomic>
#include <mutex>
#include <thread>

#include "platform/platform_texts.h"
#include "platform/single_instance.h"
#include "platform/single_instance_test_helper.h"
#include "platform/win32.h"

namespace platform {
namespace {

std::wstring PipeName(const std::string& name) { return L"\\\\.\\pipe\\" + win::Wide(name); }

// The second copy's request to the first: two bytes, flash and restore.
void SendRequest(const std::wstring& pipe, const char request[2]) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE h = CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      WriteFile(h, request, 2, &n, nullptr);
      CloseHandle(h);
      return;
    }
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipe.c_str(), 500)) return;
  }
}

}  // namespace

// The named mutex held for the process's life and the pipe through which a second copy asks
// this one to show its window.
namespace {

// The guard this process holds, for the self-update's ReleaseHeld.
std::mutex g_held_mutex;
TiaSingleCopyApp* g_held = nullptr;

}  // namespace

struct TiaSingleCopyApp::Listener {
  HANDLE mutex = nullptr;
  std::wstring pipe;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::mutex lock;
  ActivateFn activate;
};

void SetRuntimeDirForTesting(const std::string&) {
  // Mutex and pipe names are the system's; there is no folder to move.
}

void TiaSingleCopyApp::SetActivate(ActivateFn fn) {
  activate_ = fn;
  if (listener_ != nullptr) {
    std::lock_guard<std::mutex> guard(listener_->lock);
    listener_->activate = std::move(fn);
  }
}

bool TiaSingleCopyApp::Test(const std::string& aName, const std::string& aWndName, bool aFlash,
                            bool aRestore, bool aMessage) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, win::Wide(aName).c_str());
  if (mutex == nullptr) return true;  // no mutex could be made: run unguarded
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    listener_ = new Listener;
    listener_->mutex = mutex;
    listener_->pipe = PipeName(aName);
    listener_->activate = activate_;
    {
      std::lock_guard<std::mutex> lock(g_held_mutex);
      g_held = this;
    }
    StartListener();
    return true;
  }
  CloseHandle(mutex);

  if (aMessage && warning_) {
    warning_(kAlreadyRunningText, kAlreadyRunningCaption);
  }
  if (aFlash || aRestore) {
    // The first copy's window, found by its caption; a copy without a window (or one that
    // shows it itself) gets the request through the pipe.
    if (HWND wnd = FindWindowW(nullptr, win::Wide(aWndName).c_str()); wnd != nullptr) {
      if (aRestore) {
        if (IsIconic(wnd)) ShowWindow(wnd, SW_RESTORE);
        SetForegroundWindow(wnd);
      }
      if (aFlash) FlashWindow(wnd, TRUE);
    }
    const char request[2] = {static_cast<char>(aFlash), static_cast<char>(aRestore)};
    SendRequest(PipeName(aName), request);
  }
  return false;
}

namespace {

HANDLE NewPipeInstance(const std::wstring& name) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                          0, 16, 0, nullptr);
}

}  // namespace

void TiaSingleCopyApp::StartListener() {
  Listener* l = listener_;
  // The pipe exists before Test returns, so a copy started right after finds it; each next
  // instance is made as soon as one is taken, so there is no moment without one.
  HANDLE first = NewPipeInstance(l->pipe);
  if (first == INVALID_HANDLE_VALUE) {
    l->ended = true;
    return;
  }
  l->thread = std::thread([l, first] {
    struct Ended {
      Listener* l;
      ~Ended() { l->ended = true; }
    } ended{l};
    HANDLE next = first;
    while (!l->stop && next != INVALID_HANDLE_VALUE) {
      HANDLE pipe = next;
      // A client may have come (and even written and gone) before we wait for it.
      const bool connected = ConnectNamedPipe(pipe, nullptr) ||
                             GetLastError() == ERROR_PIPE_CONNECTED ||
                             GetLastError() == ERROR_NO_DATA;
      next = l->stop ? INVALID_HANDLE_VALUE : NewPipeInstance(l->pipe);
      char request[2] = {0, 0};
      DWORD n = 0;
      const bool got = connected && !l->stop && ReadFile(pipe, request, 2, &n, nullptr) && n == 2;
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      if (!got) continue;
      ActivateFn fn;
      {
        std::lock_guard<std::mutex> guard(l->lock);
        fn = l->activate;
      }
      if (fn) fn(Request{request[0] != 0, request[1] != 0});
    }
    if (next != INVALID_HANDLE_VALUE) CloseHandle(next);
  });
}

TiaSingleCopyApp::~TiaSingleCopyApp() { Release(); }

void TiaSingleCopyApp::Release() {
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    if (g_held == this) g_held = nullptr;
  }
  if (listener_ == nullptr) return;
  listener_->stop = true;
  // Wake ConnectNamedPipe with a connection of our own; again if the listener was between two
  // pipe instances at the first try.
  while (!listener_->ended) {
    HANDLE h =
        CreateFileW(listener_->pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    Sleep(1);
  }
  if (listener_->thread.joinable()) listener_->thread.join();
  // Closing the last handle ends the mutex whichever thread owns it.
  ReleaseMutex(listener_->mutex);
  CloseHandle(listener_->mutex);
  delete listener_;
  listener_ = nullptr;
}

void TiaSingleCopyApp::ReleaseHeld() {
  TiaSingleCopyApp* held = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    held = g_held;
  }
  if (held != nullptr) held->Release();
}

}  // namespace platform
