// The check engine's update of changed loose files against curl and aria2c, through a loopback
// proxy that delays each direction (bench/delay_proxy), in one run.
//
//   http_latency_bench [--delay-ms 10] [--sets small,medium,large,resume] [--downloads 6]
//                      [--loopback-only yes]
//
// Sets (each also without the proxy): small 1,000 x 4 KiB, medium 200 x 256 KiB, large 2 x 200 MiB,
// resume: one 200 MiB file whose first download is killed at 80 % and then run again. The update
// server is nginx over a tree of compressed copies under encoded names, as the publisher writes
// it; the client holds an older copy of every file (other random bytes), so each one is hashed,
// found different and fetched. The engine runs in a child process (this program again, with
// --engine ROOT LIST BASE), so that its peak memory is measured apart. curl and aria2c fetch the
// same URLs into an empty folder. Bytes the server sent are read from nginx's access log.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/check_engine.h"
#include "net/downloads.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/null_ui.h"
#include "shell/server_list.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/update_state.h"

// Builds clients with outdated files and a server tree holding the compressed new ones, then times
// how long the check engine, curl and aria2c take to fetch them. main starts nginx and the delay
// proxy, runs the tools one after another for each set and prints a growing table. An engine run
// goes through a second copy of this program: TimeEngine spawns it with --engine, EngineMain fills
// the globals and runs the engine, and the exit code carries the result back. An engine run
// changes its client folder, so the folder is put back between runs, except in the resume part,
// which depends on what the killed run left behind.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The kernel picks the port, since the address asks for port 0. The socket is closed before
// returning so that the server about to be started can bind the number.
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

// Leaves the server with a connection that closes without a request, so a probe asks for no file.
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

pid_t Spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is silenced; error messages of a quiet child still reach the terminal.
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Destroyed before the result is tested, so the throw below does not leak the actions.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Waits for the child; its exit status, and its peak resident memory in KiB.
int WaitFor(pid_t pid, long* max_rss_kib = nullptr, double* cpu_seconds = nullptr) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (max_rss_kib) *max_rss_kib = usage.ru_maxrss;
  if (cpu_seconds) {
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    *cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Owns a running process: the destructor asks it to end and waits until it has. That makes an
// exception in main stop the servers too, and the wait keeps them from using the temporary folder
// while it is being removed.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    ::kill(pid_, SIGTERM);
    WaitFor(pid_);
  }

 private:
  pid_t pid_;
};

// nginx serving `root` on `port`; each request's path, status, range and bytes sent are logged.
pid_t StartNginx(const fs::path& dir, const fs::path& root, int port) {
  const fs::path conf = dir / "nginx.conf";
  std::ofstream out(conf);
  // ServerBytes reads the log by position, so the format must keep the path, the status and the
  // byte count as its first three fields. $bytes_sent counts the response headers along with the
  // body. "daemon off" keeps the returned pid that of the nginx master.
  out << "worker_processes 1;\ndaemon off;\npid " << (dir / "nginx.pid").string() << ";\n"
      << "error_log " << (dir / "error.log").string() << ";\n"
      << "events { worker_connections 256; }\n"
      << "http {\n  log_format sent '$uri $status $bytes_sent \"$http_range\"';\n"
      << "  access_log " << (dir / "access.log").string() << " sent;\n"
      << "  sendfile on;\n  tcp_nopush on;\n"
      << "  keepalive_requests 1000000;\n  keepalive_timeout 60;\n"
      << "  client_body_temp_path " << (dir / "t1").string() << ";\n"
      << "  proxy_temp_path " << (dir / "t2").string() << ";\n"
      << "  fastcgi_temp_path " << (dir / "t3").string() << ";\n"
      << "  uwsgi_temp_path " << (dir / "t4").string() << ";\n"
      << "  scgi_temp_path " << (dir / "t5").string() << ";\n"
      << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string()
      << ";\n  }\n}\n";
  // The configuration has to be complete on disk before nginx reads it.
  out.close();
  pid_t pid = Spawn({"/usr/sbin/nginx", "-p", dir.string(), "-e", (dir / "error.log").string(),
                     "-c", conf.string()});
  // Gives nginx about 5 seconds, 500 tries with 10 ms between them, before giving up.
  for (int i = 0; i < 500 && !PortOpen(port); ++i) usleep(10'000);
  if (!PortOpen(port)) throw std::runtime_error("nginx did not start");
  return pid;
}

// Bytes nginx sent for requests whose path contains `needle`, from line `from` of its log on.
uint64_t ServerBytes(const fs::path& dir, const std::string& needle, size_t from = 0) {
  std::ifstream in(dir / "access.log");
  std::string line;
  uint64_t total = 0;
  for (size_t n = 0; std::getline(in, line); ++n) {
    // Lines are counted from 0, so a count taken earlier with LogLines is the index of the first
    // line written after it.
    if (n < from || line.find(needle) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string uri, status;
    uint64_t sent = 0;
    // For the line '/element/a 206 5000 "bytes=100-"' this adds 5000. A line without a readable
    // number there adds 0.
    fields >> uri >> status >> sent;
    total += sent;
  }
  return total;
}

// Counts newline characters, so a line still being written is not included. A log that can't be
// opened gives 0.
size_t LogLines(const fs::path& dir) {
  std::ifstream in(dir / "access.log");
  return static_cast<size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Random bytes into `plain` (when not empty) and their zlib stream into `packed`, in pieces.
std::string WriteFilePair(const fs::path& plain, const fs::path& packed, uint64_t size,
                          std::mt19937_64& rng) {
  // Either path may be empty, and that file is then not written. The digest is taken over the
  // plain bytes in both cases, so it can describe content that exists on disk only in packed form.
  std::ofstream out_plain, out_packed;
  if (!packed.empty()) {
    fs::create_directories(packed.parent_path());
    out_packed.open(packed, std::ios::binary);
  }
  if (!plain.empty()) {
    fs::create_directories(plain.parent_path());
    out_plain.open(plain, std::ios::binary);
  }
  z_stream z{};
  // Level 1 keeps the preparation quick. Random bytes hardly compress, so the packed file ends up
  // about as long as the plain one and the transfer size stays close to the nominal size.
  deflateInit(&z, 1);
  update::Md5 md5;
  std::vector<uint64_t> block(1 << 15);
  std::vector<unsigned char> zout(1 << 19);
  for (uint64_t done = 0;;) {
    // One pass handles up to 256 KiB. A file of 4096 bytes needs a single pass, which is both the
    // first and the last.
    const uint64_t n = std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t));
    for (auto& v : block) v = rng();
    md5.Update(reinterpret_cast<const uint8_t*>(block.data()), n);
    if (out_plain.is_open()) out_plain.write(reinterpret_cast<const char*>(block.data()), n);
    done += n;
    // Without a packed file the compressor is skipped, so the end of the data has to be tested
    // here as well as at the bottom of the loop.
    if (!out_packed.is_open()) {
      if (done == size) break;
      continue;
    }
    z.next_in = reinterpret_cast<Bytef*>(block.data());
    z.avail_in = static_cast<uInt>(n);
    // The last piece must be passed with Z_FINISH, or the stream would lack its end and checksum.
    // With a size of 0 the first pass is already the last and writes a valid empty stream.
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer means deflate may hold more, so it is called again. On the last piece
    // the loop also runs until Z_STREAM_END. Only then may the block be filled with new data,
    // since next_in points into it.
    do {
      z.next_out = zout.data();
      z.avail_out = static_cast<uInt>(zout.size());
      rc = deflate(&z, flush);
      out_packed.write(reinterpret_cast<const char*>(zout.data()),
                       static_cast<std::streamsize>(zout.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (done == size) break;
  }
  deflateEnd(&z);
  return md5.FinishHex();
}

// list and remotes run in parallel: entry i of both describes the same file, and i is also the
// output name that curl and aria2c are given.
struct Set {
  std::string name;
  int count;
  uint64_t size;
  std::vector<std::string> list;     // name=MD5 lines
  std::vector<std::string> remotes;  // paths under the server's base
};

// The server's copies of `count` files of `size` random bytes, and older copies in the client.
Set MakeSet(const std::string& name, int count, uint64_t size, const fs::path& www,
            const fs::path& client, std::mt19937_64& rng) {
  Set s{name, count, size, {}, {}};
  for (int i = 0; i < count; ++i) {
    const std::string file = name + "\\f" + std::to_string(i) + ".bin";
    const std::string remote = "element/" + net::ToUrlPath(update::EncodePath(file));
    const std::string md5 = WriteFilePair({}, www / remote, size, rng);
    // The client's older copy: other bytes of the same size.
    std::string old_path = (client / "element" / name / ("f" + std::to_string(i) + ".bin"));
    std::mt19937_64 other(rng());
    fs::create_directories(fs::path(old_path).parent_path());
    WriteFilePair(old_path, {}, size, other);
    s.list.push_back(update::EscapeListName(file) + "=" + md5);
    s.remotes.push_back(remote);
  }
  return s;
}

// Reads the link instead of argv[0], so the result doesn't depend on the working directory or on
// how the program was started. main also uses it to find delay_proxy in the same folder.
std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

// The engine on `client` in a child process: seconds, peak memory (KiB).
double TimeEngine(const fs::path& client, const fs::path& list_file, const std::string& base,
                  int downloads, long* rss) {
  std::ofstream(client / "launcher.ini")
      << "[Options]\r\nVersion=1\r\nDownloads=" << downloads << "\r\n";
  const auto start = Clock::now();
  double cpu = 0;
  int rc = WaitFor(Spawn({Self(), "--engine", client.string(), list_file.string(), base}, true),
                   rss, &cpu);
  if (rc != 0) throw std::runtime_error("engine run failed: " + std::to_string(rc));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The processor time says whether a run waited on the network or worked.
  std::printf("  engine: %.2f s, %.2f processor seconds\n", seconds, cpu);
  return seconds;
}

double TimeTool(const std::vector<std::string>& args) {
  const auto start = Clock::now();
  int rc = WaitFor(Spawn(args));
  if (rc != 0) throw std::runtime_error(args[0] + " failed: " + std::to_string(rc));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteCurlConfig(const fs::path& cfg, const std::string& base, const Set& s,
                     const fs::path& out) {
  std::ofstream f(cfg);
  for (size_t i = 0; i < s.remotes.size(); ++i) {
    // Outputs are named by index, which avoids subfolders and encoded names. The folder itself
    // must exist, because curl is not told to create it.
    f << "url = \"" << base << s.remotes[i] << "?rand=1\"\noutput = \""
      << (out / std::to_string(i)).string() << "\"\n";
  }
}

void WriteAriaList(const fs::path& path, const std::string& base, const Set& s) {
  std::ofstream f(path);
  for (size_t i = 0; i < s.remotes.size(); ++i) {
    // aria2c takes the indented line as an option of the URL above it; the out name is relative to
    // the folder given with -d.
    f << base << s.remotes[i] << "?rand=1\n  out=" << i << "\n";
  }
}

// The child: one engine run over the list against `base`.
int EngineMain(const std::string& root, const std::string& list_file, const std::string& base) {
  shell::NullUi ui;
  platform::SetMainThread();
  shell::SetUi(&ui);
  shell::App().LauncherDir = root + "/";
  shell::App().LatestVersion = 2;
  shell::Servers().ServerList = {{base, "bench"}};
  shell::Servers().UpdateServerUrl = base;
  update::Updater().ArchiveTemplates.clear();
  std::vector<std::string> list;
  std::ifstream in(list_file);
  for (std::string line; std::getline(in, line);) list.push_back(line);
  const verify::RunResult r = verify::RunCheckEngine(verify::kUpdateFinalMsg, &list, "");
  shell::SetUi(nullptr);
  return r == verify::RunResult::kCompleted ? 0 : 3;
}

// Times are in seconds, one row for each set and route.
struct Row {
  std::string set;
  double launcher, curl, curl_parallel, aria;
  long rss_kib;
};

void PrintRows(const std::vector<Row>& rows) {
  std::printf("\n%-28s %9s %9s %9s %9s %8s %8s %8s %8s\n", "set", "launcher", "curl", "curl -Z",
              "aria2c", "l/curl", "l/curl-Z", "l/aria", "peak MB");
  // Ratios are the launcher's time over the other tool's, so below 1 the launcher was faster: 2.0
  // s against 4.0 s prints 0.50.
  for (const Row& r : rows) {
    std::printf("%-28s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %8.2f %8.1f\n", r.set.c_str(),
                r.launcher, r.curl, r.curl_parallel, r.aria, r.launcher / r.curl,
                r.launcher / r.curl_parallel, r.launcher / r.aria, r.rss_kib / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--engine") return EngineMain(argv[2], argv[3], argv[4]);
  int delay_ms = 10, downloads = 6;
  bool loopback_only = false;
  std::string sets = "small,medium,large,resume";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--delay-ms") {
      delay_ms = std::atoi(argv[i + 1]);
    } else if (a == "--sets") {
      sets = argv[i + 1];
    } else if (a == "--downloads") {
      downloads = std::atoi(argv[i + 1]);
    } else if (a == "--loopback-only") {
      loopback_only = std::string(argv[i + 1]) == "yes";
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  auto wanted = [&](const std::string& s) { return sets.find(s) != std::string::npos; };
  fs::path dir;
  try {
    std::string tmpl = (fs::temp_directory_path() / "http-latency-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const fs::path www = dir / "www";
    std::mt19937_64 rng(42);
    std::vector<std::pair<Set, fs::path>> made;  // set, its client folder
    auto make = [&](const std::string& name, int count, uint64_t size) {
      const fs::path client = dir / ("client-" + name);
      std::printf("preparing %s: %d x %llu bytes\n", name.c_str(), count,
                  static_cast<unsigned long long>(size));
      std::fflush(stdout);
      made.emplace_back(MakeSet(name, count, size, www, client, rng), client);
      std::ofstream list(dir / (name + ".list"));
      for (const auto& l : made.back().first.list) list << l << "\n";
    };
    if (wanted("small")) make("small", 1000, 4096);
    if (wanted("medium")) make("medium", 200, 256 * 1024);
    if (wanted("large")) make("large", 2, uint64_t{200} << 20);
    if (wanted("resume")) make("resume", 1, uint64_t{200} << 20);

    const int port = FreePort();
    Child nginx(StartNginx(dir, www, port));
    const int proxy_port = FreePort();
    const fs::path proxy_bin = fs::path(Self()).parent_path() / "delay_proxy";
    Child proxy(Spawn({proxy_bin.string(), "--listen", std::to_string(proxy_port), "--target",
                       std::to_string(port), "--delay-ms", std::to_string(delay_ms)}));
    for (int i = 0; i < 500 && !PortOpen(proxy_port); ++i) usleep(10'000);
    const std::string direct = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string delayed = "http://127.0.0.1:" + std::to_string(proxy_port) + "/";

    std::vector<Row> rows;
    for (auto& [set, client] : made) {
      if (set.name == "resume") continue;
      // Every set also runs without the proxy: there only the fixed cost per file is left.
      for (const std::string& base : {delayed, direct}) {
        if (loopback_only && base == delayed) continue;
        Row row;
        row.set =
            set.name + (base == delayed ? " (" + std::to_string(delay_ms) + " ms)" : " (loopback)");
        std::printf("running %s\n", row.set.c_str());
        std::fflush(stdout);
        const fs::path out = dir / "out";
        // The client is brought back to its older copies for every run but the first.
        const fs::path backup = dir / "client-backup";
        fs::remove_all(backup);
        fs::copy(client, backup, fs::copy_options::recursive);
        ::sync();
        row.launcher =
            TimeEngine(client, dir / (set.name + ".list"), base, downloads, &row.rss_kib);
        fs::remove_all(client);
        fs::rename(backup, client);
        fs::remove_all(out);
        fs::create_directories(out);
        WriteCurlConfig(dir / "curl.cfg", base, set, out);
        ::sync();
        row.curl = TimeTool({"curl", "-s", "-S", "-f", "-K", (dir / "curl.cfg").string()});
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();
        row.curl_parallel = TimeTool({"curl", "-s", "-S", "-f", "--no-progress-meter", "--parallel",
                                      "--parallel-max", "6", "-K", (dir / "curl.cfg").string()});
        fs::remove_all(out);
        fs::create_directories(out);
        WriteAriaList(dir / "aria.list", base, set);
        ::sync();
        row.aria = TimeTool({"aria2c", "-q", "-j", "6", "--allow-overwrite=true",
                             "--auto-file-renaming=false", "--file-allocation=none", "-d",
                             out.string(), "-i", (dir / "aria.list").string()});
        fs::remove_all(out);
        rows.push_back(row);
        PrintRows(rows);
      }
    }

    for (auto& [set, client] : made) {
      if (set.name != "resume") continue;
      // The first run is killed once 80 % of the body has arrived; the next one finishes it.
      const uint64_t packed = fs::file_size(www / set.remotes[0]);
      std::ofstream(client / "launcher.ini") << "[Options]\r\nVersion=1\r\n";
      const size_t log_from = LogLines(dir);
      pid_t pid = Spawn(
          {Self(), "--engine", client.string(), (dir / "resume.list").string(), delayed}, true);
      const fs::path incoming = client / "launcher-incoming";
      uint64_t seen = 0;
      for (int i = 0; i < 60000 && seen < packed * 8 / 10; ++i) {
        usleep(1000);
        std::error_code ec;
        seen = 0;
        for (const auto& e : fs::directory_iterator(incoming, ec)) {
          if (e.path().extension() == ".body") seen = std::max<uint64_t>(seen, e.file_size(ec));
        }
      }
      ::kill(pid, SIGKILL);
      WaitFor(pid);
      usleep(200'000);  // nginx logs the cut request when it notices
      const uint64_t first = ServerBytes(dir, set.remotes[0].substr(8), log_from);
      const size_t second_from = LogLines(dir);
      long rss = 0;
      const double seconds = TimeEngine(client, dir / "resume.list", delayed, downloads, &rss);
      const uint64_t second = ServerBytes(dir, set.remotes[0].substr(8), second_from);
      std::printf(
          "\nresume: body %llu bytes; killed with %llu on disk (%.1f %%), server sent %llu "
          "before the kill; the next run took %.2f s, the server sent %llu bytes (%.1f %% of "
          "the body), peak %.1f MB\n",
          static_cast<unsigned long long>(packed), static_cast<unsigned long long>(seen),
          100.0 * static_cast<double>(seen) / static_cast<double>(packed),
          static_cast<unsigned long long>(first), seconds, static_cast<unsigned long long>(second),
          100.0 * static_cast<double>(second) / static_cast<double>(packed), rss / 1024.0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_latency_bench: %s\n", e.what());
    if (!dir.empty()) fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
