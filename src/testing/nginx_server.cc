/*
 * Runs a real nginx as a child process for tests. The constructor picks a port, writes a
 * configuration into the work folder, forks and execs nginx, and polls until the port accepts
 * connections. `pid_` and `port_` are set only after that succeeds, so a port of 0 means no server
 * is running. The destructor stops the child and reaps it.
 */
#include "testing/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/temp_dir.h"

namespace testing_util {
namespace {

// A successful connect is the sign that nginx is ready; the connection is closed without sending a
// request.
bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A port that was free a moment ago.
int FreePort() {
  // Port 0 in the zeroed address lets the kernel choose; the socket is closed again so that nginx
  // can bind the number.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

// Asks the shell, whose exit status is 0 only when nginx is found on the PATH.
bool NginxServer::Available() { return std::system("command -v nginx >/dev/null 2>&1") == 0; }

NginxServer::NginxServer(const std::string& root, const std::string& work_dir)
    : work_dir_(work_dir) {
  // Up to five tries, each with a new port and a rewritten configuration. If all fail, no
  // exception is thrown here and running() stays false.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = FreePort();
    const std::string& d = work_dir_;
    // With "daemon off" and "master_process off" the forked child itself is the server, so its pid
    // is the one to signal. Logs, pid file and temporary paths all lie in the work folder, away
    // from the system's nginx directories.
    WriteFileAt(d + "/nginx.conf",
                "daemon off; master_process off; worker_processes 1;\n"
                "pid " +
                    d + "/nginx.pid; error_log " + d +
                    "/nginx-error.log;\n"
                    "events {}\n"
                    "http {\n"
                    "  log_format brief '$status $request';\n"
                    "  access_log " +
                    d +
                    "/access.log brief;\n"
                    "  client_body_temp_path " +
                    d + "/b; proxy_temp_path " + d +
                    "/p;\n"
                    "  fastcgi_temp_path " +
                    d + "/f; uwsgi_temp_path " + d + "/u; scgi_temp_path " + d +
                    "/s;\n"
                    "  server {\n"
                    "    listen 127.0.0.1:" +
                    std::to_string(port) +
                    ";\n"
                    "    root " +
                    root +
                    ";\n"
                    "    location = /klan/getfile.php { default_type application/octet-stream; "
                    "try_files /klan/f$arg_f =404; }\n"
                    "  }\n"
                    "}\n");
    pid_t pid = fork();
    if (pid == 0) {
      execlp("nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), nullptr);
      // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied from
      // the parent.
      _exit(127);
    }
    // 200 rounds of 20 ms give nginx about 4 seconds to start.
    for (int i = 0; i < 200; ++i) {
      if (CanConnect(port)) {
        pid_ = pid;
        port_ = port;
        break;
      }
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // the port was taken: try another
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port_ == 0 && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waits for the exit so that no zombie is left and the port is no longer served when the
    // destructor returns.
    waitpid(pid_, nullptr, 0);
  }
}

std::string NginxServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string NginxServer::AccessLog() const {
  try {
    return ReadFileAt(work_dir_ + "/access.log");
  } catch (const std::exception&) {
    // An exception while reading, such as for a log that does not exist yet, is reported as an
    // empty log.
    return {};
  }
}

}  // namespace testing_util
