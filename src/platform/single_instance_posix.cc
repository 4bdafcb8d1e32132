#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex g_dir_mutex;
std::string g_runtime_dir_for_testing;

std::string RuntimeDir() {
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    if (!g_runtime_dir_for_testing.empty()) return g_runtime_dir_for_testing;
  }
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::string dir = "/tmp/launcher-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

// Only the lock's owner listens; the request is two bytes: flash, restore.
int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct TiaSingleCopyApp::Listener {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  ActivateFn activate;
};

void TiaSingleCopyApp::SetRuntimeDirForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_runtime_dir_for_testing = dir;
}

void TiaSingleCopyApp::SetActivate(ActivateFn fn) {
  activate_ = fn;
  if (listener_ != nullptr) {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    listener_->activate = std::move(fn);
  }
}

bool TiaSingleCopyApp::Test(const std::string& aName, const std::string& aWndName, bool aFlash,
                            bool aRestore, bool aMessage) {
  (void)aWndName;  // one window per lock name on POSIX: the socket names the window
  std::string dir = RuntimeDir();
  std::string lock_path = dir + "/" + aName + ".lock";
  socket_path_ = dir + "/" + aName + ".sock";
  hMutex = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (hMutex < 0) return true;  // no lock could be made: run unguarded
  if (flock(hMutex, LOCK_EX | LOCK_NB) == 0) {
    StartListener();
    return true;
  }
  if (errno != EWOULDBLOCK) return true;

  if (aMessage && warning_) {
    warning_("Приложение уже запущено. Нельзя запустить вторую копию.", "Внимание!");
  }
  if (aFlash || aRestore) {
    int fd = ConnectTo(socket_path_);
    if (fd >= 0) {
      char request[2] = {static_cast<char>(aFlash), static_cast<char>(aRestore)};
      (void)!write(fd, request, sizeof request);
      close(fd);
    }
  }
  return false;
}

void TiaSingleCopyApp::StartListener() {
  unlink(socket_path_.c_str());  // a stale socket of an ended copy; we hold the lock now
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 4) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  listener_ = new Listener;
  listener_->activate = activate_;
  Listener* l = listener_;
  int fd = listen_fd_;
  l->thread = std::thread([l, fd] {
    for (;;) {
      int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (l->stop) {
        if (client >= 0) close(client);
        return;
      }
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      char request[2] = {0, 0};
      ssize_t n = read(client, request, sizeof request);
      close(client);
      if (n != 2) continue;
      Request r{request[0] != 0, request[1] != 0};
      ActivateFn fn;
      {
        std::lock_guard<std::mutex> lock(l->mutex);
        fn = l->activate;
      }
      if (fn) fn(r);
    }
  });
}

TiaSingleCopyApp::~TiaSingleCopyApp() {
  if (listener_ != nullptr) {
    listener_->stop = true;
    // Wake accept() with a connection of our own.
    int fd = ConnectTo(socket_path_);
    if (fd >= 0) close(fd);
    shutdown(listen_fd_, SHUT_RDWR);
    if (listener_->thread.joinable()) listener_->thread.join();
    delete listener_;
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (hMutex >= 0) close(hMutex);
}

}  // namespace platform
