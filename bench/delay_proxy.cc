// A loopback TCP proxy that holds every chunk it forwards for a set time in each direction, so
// that transfers on one machine meet the round trips of a real network.
//
//   delay_proxy --listen PORT --target PORT [--delay-ms MS]
//
// Each accepted connection gets a connection to 127.0.0.1:TARGET; what one side sends reaches the
// other MS milliseconds later (default 10), in the same order. A closed side closes the other
// once what it sent has been delivered. Runs until killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One direction: a reader that timestamps what arrives, a writer that sends it when due.
class Pipe {
 public:
  Pipe(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {}

  void Run() {
    std::thread writer([this] { Write(); });
    char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::recv(from_, buf, sizeof buf, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0) {
        eof_ = true;
        cv_.notify_all();
        break;
      }
      queue_.push_back({Clock::now() + delay_, std::string(buf, static_cast<size_t>(n))});
      cv_.notify_all();
    }
    writer.join();
    ::shutdown(to_, SHUT_WR);
  }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string data;
  };

  void Write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return eof_ || !queue_.empty(); });
        if (queue_.empty()) return;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      size_t done = 0;
      while (done < chunk.data.size()) {
        ssize_t n = ::send(to_, chunk.data.data() + done, chunk.data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
          ::shutdown(from_, SHUT_RD);  // the other side is gone: stop reading for it
          return;
        }
        done += static_cast<size_t>(n);
      }
    }
  }

  int from_, to_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Chunk> queue_;
  bool eof_ = false;
};

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Serve(int client, int target_port, std::chrono::milliseconds delay) {
  int server = Connect(target_port);
  if (server < 0) {
    ::close(client);
    return;
  }
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Pipe up(client, server, delay), down(server, client, delay);
  std::thread t([&] { up.Run(); });
  down.Run();
  t.join();
  ::close(client);
  ::close(server);
}

}  // namespace

int main(int argc, char** argv) {
  int listen_port = 0, target_port = 0, delay_ms = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--listen") {
      listen_port = v;
    } else if (a == "--target") {
      target_port = v;
    } else if (a == "--delay-ms") {
      delay_ms = v;
    } else {
      std::fprintf(stderr, "delay_proxy: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (listen_port <= 0 || target_port <= 0 || delay_ms < 0) {
    std::fprintf(stderr, "usage: delay_proxy --listen PORT --target PORT [--delay-ms MS]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(listen_port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    std::perror("delay_proxy: bind");
    return 1;
  }
  const std::chrono::milliseconds delay(delay_ms);
  for (;;) {
    int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) continue;
    std::thread([client, target_port, delay] { Serve(client, target_port, delay); }).detach();
  }
}
