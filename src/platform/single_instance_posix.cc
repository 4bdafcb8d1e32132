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

#include "platform/platform_texts.h"
#include "platform/single_instance_test_helper.h"

namespace platform {
namespace {

std::mutex g_dir_mutex;
std::string g_runtime_dir_for_testing;
std::string g_tmp_base = "/tmp";

std::mutex g_held_mutex;
TiaSingleCopyApp* g_held = nullptr;

// True when `dir` is a folder (not a link to one) that belongs to this user and that no other
// user may enter: only then can nobody else plant or hold its lock.
bool IsPrivateFolder(const std::string& dir, std::string* why) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = S_ISLNK(st.st_mode) ? "is a link" : "is not a folder";
  } else if (st.st_uid != getuid()) {
    *why = "belongs to another user";
  } else if ((st.st_mode & 077) != 0) {
    *why = "is open to other users";
  } else {
    return true;
  }
  return false;
}

// `dir`, created private when missing, if it is private.
bool PrivateFolder(const std::string& dir, std::string* why) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = std::strerror(errno);
    return false;
  }
  return IsPrivateFolder(dir, why);
}

// The folder of the lock and the socket: the user's runtime folder, else <tmp>/launcher-<uid>,
// else one in the user's home; each only when private to the user, so that another user cannot
// hold the lock of every start. Empty when none is; `problem` says why.
std::string LockFolder(std::string* problem) {
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    if (!g_runtime_dir_for_testing.empty()) return g_runtime_dir_for_testing;
  }
  std::string why;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
    if (IsPrivateFolder(dir, &why)) return dir;
    *problem = std::string(dir) + " " + why + "; ";
  }
  const std::string own = "launcher-" + std::to_string(getuid());
  std::string tmp;
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    tmp = g_tmp_base + "/" + own;
  }
  if (PrivateFolder(tmp, &why)) return tmp;
  *problem += tmp + " " + why;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const std::string cache = std::string(home) + "/.cache";
    mkdir(cache.c_str(), 0700);  // an existing one stays as it is
    const std::string dir = cache + "/" + own;
    if (PrivateFolder(dir, &why)) return dir;
    *problem += "; " + dir + " " + why;
  }
  return {};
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

void SetRuntimeDirForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_runtime_dir_for_testing = dir;
}

void SetTmpBaseForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_tmp_base = dir.empty() ? "/tmp" : dir;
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
  problem_.clear();
  const std::string dir = LockFolder(&problem_);
  if (dir.empty()) return true;  // no safe place for the lock: run unguarded
  const std::string lock_path = dir + "/" + aName + ".lock";
  socket_path_ = dir + "/" + aName + ".sock";
  // Never through a link, and only a file of this user's.
  hMutex = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (hMutex < 0) {
    problem_ = lock_path + ": " + (errno == ELOOP ? "is a link" : std::strerror(errno));
    return true;
  }
  struct stat st {};
  if (fstat(hMutex, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    problem_ = lock_path + ": not a file of this user's";
    close(hMutex);
    hMutex = -1;
    return true;
  }
  if (flock(hMutex, LOCK_EX | LOCK_NB) == 0) {
    {
      std::lock_guard<std::mutex> lock(g_held_mutex);
      g_held = this;
    }
    StartListener();
    return true;
  }
  if (errno != EWOULDBLOCK) {
    problem_ = lock_path + ": " + std::strerror(errno);
    return true;
  }

  if (aMessage && warning_) {
    warning_(kAlreadyRunningText, kAlreadyRunningCaption);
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

void TiaSingleCopyApp::Release() {
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    if (g_held == this) g_held = nullptr;
  }
  if (listener_ != nullptr) {
    listener_->stop = true;
    // Wake accept() with a connection of our own.
    int fd = ConnectTo(socket_path_);
    if (fd >= 0) close(fd);
    shutdown(listen_fd_, SHUT_RDWR);
    if (listener_->thread.joinable()) listener_->thread.join();
    delete listener_;
    listener_ = nullptr;
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(socket_path_.c_str());
  }
  if (hMutex >= 0) {
    close(hMutex);
    hMutex = -1;
  }
}

void TiaSingleCopyApp::ReleaseHeld() {
  TiaSingleCopyApp* held = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    held = g_held;
  }
  if (held != nullptr) held->Release();
}

TiaSingleCopyApp::~TiaSingleCopyApp() { Release(); }

}  // namespace platform
