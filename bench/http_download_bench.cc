// DownloadToFile against curl on the same files from the same local nginx, in one run.
//
//   http_download_bench [--small N] [--small-size BYTES] [--large N] [--large-mb MB] [--rounds R]
//
// Starts nginx on 127.0.0.1 with a temporary configuration over a temporary tree of N small files
// and N large ones, then fetches each set with one curl process (which keeps its connection) and
// with DownloadToFile (the launcher's shared connection), R rounds each, and prints the median
// times and the ratios (launcher / curl). Everything it creates is removed at the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/downloads.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/null_ui.h"
#include "shell/server_list.h"

// Builds a tree of random files, starts a private nginx over it and times two clients fetching the
// same files. main points the launcher's global state at that server, then calls RunSet once per
// set; RunSet alternates curl and launcher passes and passes their medians on to Print. One list
// of relative names ties the steps together: each name gives the source file, the URL and the
// output path. Helpers report failure by throwing, and main's catch is where it ends. Everything
// lives under one temporary directory, which has to outlast nginx.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The front end shows nothing, so the transfers pay for reaching the main thread as they would
// with a window.
using NullUi = shell::NullUi;

// Fills a 512 KiB block (65,536 words of 8 bytes) afresh for each write and cuts the last one to
// fit: 100 MiB takes 200 full blocks, while a 4,096-byte file uses just the start of one. Size 0
// leaves an empty file.
void WriteRandomFile(const fs::path& path, uint64_t size, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t done = 0; done < size;) {
    for (auto& v : block) v = rng();
    uint64_t n = std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Binding with the port left at 0 makes the kernel pick an unused one, and getsockname reads back
// which. The socket is closed before returning so that nginx can bind the number itself.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool PortOpen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The argv entries point into the strings of `args`, which therefore have to live until
// posix_spawnp returns. `args` needs at least the program name; a name without a slash, such as
// curl, is looked up in PATH.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  return pid;
}

// Blocks until the child ends and reaps it. A child killed by a signal gives -1, so callers that
// test for nonzero treat that as a failure too.
int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// nginx as our child, serving `root` on `port`.
class Nginx {
 public:
  Nginx(const fs::path& dir, const fs::path& root, int port) {
    const fs::path conf = dir / "nginx.conf";
    std::ofstream out(conf);
    // "daemon off" keeps nginx in the process that was spawned, so pid_ stays the one to signal
    // and wait for. The high keepalive_requests stops nginx from closing a connection partway
    // through a large set, which would add reconnects to the measured times.
    out << "worker_processes 1;\ndaemon off;\npid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << ";\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  keepalive_requests 1000000;\n  keepalive_timeout 60;\n"
        << "  client_body_temp_path " << (dir / "t1").string() << ";\n"
        << "  proxy_temp_path " << (dir / "t2").string() << ";\n"
        << "  fastcgi_temp_path " << (dir / "t3").string() << ";\n"
        << "  uwsgi_temp_path " << (dir / "t4").string() << ";\n"
        << "  scgi_temp_path " << (dir / "t5").string() << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string()
        << ";\n  }\n}\n";
    // Closing flushes the configuration to disk before nginx is started to read it.
    out.close();
    pid_ = Spawn({"/usr/sbin/nginx", "-p", dir.string(), "-e", (dir / "error.log").string(), "-c",
                  conf.string()});
    // Polls every 10 ms, 500 times at most, so nginx gets about 5 seconds to start listening.
    for (int i = 0; i < 500 && !PortOpen(port); ++i) usleep(10'000);
    if (!PortOpen(port)) throw std::runtime_error("nginx did not start");
  }
  ~Nginx() {
    ::kill(pid_, SIGTERM);
    // Waiting here means nginx has exited before main deletes the directory that holds its logs
    // and files.
    WaitFor(pid_);
  }

 private:
  pid_t pid_;
};

// Takes a copy, so the caller's order is kept. With an even count it picks the upper middle value:
// 1, 2, 3, 4 gives 3. The vector must not be empty, which main ensures by raising --rounds to at
// least 1.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One curl process for all the files of a set, its connection kept from file to file.
double TimeCurl(const fs::path& dir, const std::string& base, const std::vector<std::string>& names,
                const fs::path& out_dir) {
  const fs::path config = dir / "curl.cfg";
  std::ofstream cfg(config);
  for (const auto& name : names) {
    cfg << "url = \"" << base << name << "?rand=1\"\noutput = \"" << (out_dir / name).string()
        << "\"\n";
  }
  cfg.close();
  // The clock starts after the config file is written, so the time covers curl's own start, its
  // connection and the transfers. With -f an HTTP error status makes curl exit nonzero, so an
  // error page is not timed as a download.
  auto start = Clock::now();
  int rc = WaitFor(Spawn({"curl", "-s", "-S", "-f", "--create-dirs", "-K", config.string()}));
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0) throw std::runtime_error("curl failed");
  return s;
}

// Fetches the files one after another on the calling thread. Only the remote name gets backslashes
// ("small/f0000.bin" becomes "small\f0000.bin"); the local path keeps its slashes.
double TimeLauncher(const std::vector<std::string>& names, const fs::path& out_dir) {
  auto start = Clock::now();
  for (const auto& name : names) {
    std::string remote = name;
    std::replace(remote.begin(), remote.end(), '/', '\\');
    if (!net::DownloadToFile(remote, (out_dir / name).string(), "", false)) {
      throw std::runtime_error("DownloadToFile failed for " + name);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Compares sizes, not contents. A file missing on either side also ends the run, because file_size
// throws.
void CheckSame(const fs::path& a, const fs::path& b, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (fs::file_size(a / name) != fs::file_size(b / name)) {
      throw std::runtime_error("size differs: " + name);
    }
  }
}

// Median times in seconds. RunSet fills this by position, so the field order has to match its
// return statement.
struct SetResult {
  double curl_new, launcher_new;            // the targets do not exist yet
  double curl_existing, launcher_existing;  // the targets are overwritten
};

SetResult RunSet(const fs::path& dir, const std::string& base,
                 const std::vector<std::string>& names, int rounds) {
  std::vector<double> curl_new, launcher_new, curl_existing, launcher_existing;
  const fs::path out_curl = dir / "out-curl", out_launcher = dir / "out-launcher";
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(out_curl);
    fs::remove_all(out_launcher);
    // Each run starts without the other's dirty pages still being written back.
    ::sync();
    curl_new.push_back(TimeCurl(dir, base, names, out_curl));
    ::sync();
    launcher_new.push_back(TimeLauncher(names, out_launcher));
    ::sync();
    // The output folders are left in place after the first two passes, so these two overwrite
    // existing files. Removing them in between would turn this into a second measurement of new
    // files.
    curl_existing.push_back(TimeCurl(dir, base, names, out_curl));
    ::sync();
    launcher_existing.push_back(TimeLauncher(names, out_launcher));
    CheckSame(out_curl, out_launcher, names);
  }
  fs::remove_all(out_curl);
  fs::remove_all(out_launcher);
  return {Median(curl_new), Median(launcher_new), Median(curl_existing), Median(launcher_existing)};
}

// The last column is launcher time over curl time: 1.5 s against 1.2 s prints 1.25, and a value
// above 1 means the launcher was slower.
void Print(const std::string& set, const SetResult& r) {
  std::printf("%-34s %10.3f %10.3f %8.2f\n", (set + ", new files").c_str(), r.curl_new,
              r.launcher_new, r.launcher_new / r.curl_new);
  std::printf("%-34s %10.3f %10.3f %8.2f\n", (set + ", existing files").c_str(), r.curl_existing,
              r.launcher_existing, r.launcher_existing / r.curl_existing);
}

}  // namespace

int main(int argc, char** argv) {
  int small = 1000, large = 5, rounds = 3;
  uint64_t small_size = 4096, large_mb = 100;
  // Options are read in pairs, so a last option without a value is ignored. Text that is not a
  // number parses as 0, which for --small or --large skips that set.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    uint64_t v = std::strtoull(argv[i + 1], nullptr, 10);
    if (a == "--small")
      small = static_cast<int>(v);
    else if (a == "--small-size")
      small_size = v;
    else if (a == "--large")
      large = static_cast<int>(v);
    else if (a == "--large-mb")
      large_mb = v;
    else if (a == "--rounds")
      rounds = std::max(1, static_cast<int>(v));
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // Declared outside the try so that the catch can delete it. It stays empty until mkdtemp has
  // succeeded, and then there is nothing to delete.
  fs::path dir;
  try {
    std::string tmpl = (fs::temp_directory_path() / "http-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    // nginx's worker may run as another user: the tree must be readable to it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const fs::path root = dir / "www";
    fs::create_directories(root / "small");
    fs::create_directories(root / "large");
    // The fixed seed gives the same file contents on every run with the same options.
    std::mt19937_64 rng(42);
    std::vector<std::string> small_names, large_names;
    for (int i = 0; i < small; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "small/f%04d.bin", i);
      small_names.push_back(name);
      WriteRandomFile(root / name, small_size, rng);
    }
    for (int i = 0; i < large; ++i) {
      std::string name = "large/l" + std::to_string(i) + ".bin";
      large_names.push_back(name);
      WriteRandomFile(root / name, large_mb << 20, rng);
    }

    const int port = FreePort();
    // Lives inside the try block, so it is destroyed, and nginx stopped, before either remove_all
    // of the directory below.
    Nginx nginx(dir, root, port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    NullUi ui;
    platform::SetMainThread();
    shell::SetUi(&ui);
    // This shared state has to be set before the first RunSet, since TimeLauncher passes relative
    // names without the server's address.
    shell::App().LauncherDir = dir.string() + "/";
    shell::Servers().ServerList = {{base, "bench"}};
    shell::Servers().UpdateServerUrl = base;

    std::printf("%-34s %10s %10s %8s\n", "set (median of rounds)", "curl s", "launcher s", "ratio");
    if (small > 0) {
      Print(std::to_string(small) + " x " + std::to_string(small_size) + " B",
            RunSet(dir, base, small_names, rounds));
    }
    if (large > 0) {
      Print(std::to_string(large) + " x " + std::to_string(large_mb) + " MiB",
            RunSet(dir, base, large_names, rounds));
    }
    // `ui` is a local of this block, so the global pointer to it is cleared before it goes out of
    // scope.
    shell::SetUi(nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_download_bench: %s\n", e.what());
    if (!dir.empty()) fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
