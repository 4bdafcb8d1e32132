#include "serve.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "http_range.h"
#include "platform/error.h"
#include "platform/fs_path.h"
#include "shell/ini_file.h"
#include "update/signed_document.h"

namespace publish {
namespace {

// How much of a request line the log keeps.
constexpr size_t kLoggedRequestBytes = 2048;

namespace fs = std::filesystem;

// The file a request path names inside `root` (canonical), or nothing.
std::optional<fs::path> ResolveRequest(const fs::path& root, const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return std::nullopt;
  // File system calls end a name at a NUL, so the name checked here and the file opened could
  // differ.
  if (request_path.find('\0') != std::string::npos) return std::nullopt;
  fs::path path = root;
  size_t start = 1;
  // For "/a//b" the parts are "a", "" and "b", which gives root/a/b. For "/" the only part is
  // empty, so the path stays the root and fails the regular file test below.
  while (start <= request_path.size()) {
    size_t end = request_path.find('/', start);
    if (end == std::string::npos) end = request_path.size();
    std::string part = request_path.substr(start, end - start);
    // Empty parts ("//") are skipped as web servers do; "." and ".." and hidden names are not
    // served.
    if (!part.empty()) {
      if (part[0] == '.') return std::nullopt;
      path /= part;
    }
    start = end + 1;
  }
  std::error_code ec;
  // Resolves links, and fails when the file does not exist.
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // Links that lead out of the tree are not followed.
  auto [root_end, real_it] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  // The comparison goes by whole path parts, not characters: with root /srv/tree, the file
  // /srv/tree2/x stops at "tree" and is refused. Only a match that uses up all of root passes.
  if (root_end != root.end()) return std::nullopt;
  return real;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" (the HTTP date form) of a time in seconds since 1970.
std::string HttpDate(int64_t seconds) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_seconds(std::chrono::seconds(seconds)));
  const year_month_day ymd(day);
  const hh_mm_ss<std::chrono::seconds> time(sys_seconds(std::chrono::seconds(seconds)) - day);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[weekday(day).c_encoding()], unsigned(ymd.day()),
                kMonths[unsigned(ymd.month()) - 1], int(ymd.year()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

// What identifies one version of a file: the tree's files are replaced whole (by rename), so
// size and modification time change with every new content.
struct Validators {
  std::string etag;           // strong, quoted
  std::string last_modified;  // HTTP date
};

Validators FileValidators(const fs::path& file, uintmax_t size) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  const auto since_epoch = ec ? std::chrono::nanoseconds(0)
                              : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::file_clock::to_sys(written).time_since_epoch());
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(since_epoch.count()));
  return {etag, HttpDate(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count())};
}

// The documents a launcher must see fresh at every run are never served from a cache without
// asking; lists, copies and the rest are kept by caches and revalidated by their ETag.
std::string CacheControl(const std::string& request_path) {
  for (const char* name : {"/version.ini", "/signed.ini", "/lists.sha256", "/klan/f3"}) {
    if (request_path == name) return "no-cache";
  }
  return "public, max-age=0, must-revalidate";
}

// Per request, on the thread that serves it: when it started and the size of the body it got.
thread_local std::chrono::steady_clock::time_point request_start;
thread_local bool request_started = false;
thread_local uint64_t request_body = 0;

std::string UtcNow() {
  using namespace std::chrono;
  return update::FormatUtcTime(
      duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

void Serve(const std::string& server_dir, const std::string& host, int port) {
  std::error_code ec;
  const fs::path root = fs::canonical(platform::FsPath(server_dir), ec);
  if (ec || !fs::is_directory(root)) {
    throw platform::Error("\"" + server_dir + "\" is not a folder");
  }
  httplib::Server server;
  std::mutex log_mutex;
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    request_started = true;
    request_body = 0;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // One line per request: time, client, request, status, body bytes, duration.
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    const auto ms = request_started ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - request_start)
                                          .count()
                                    : 0;
    const uint64_t bytes = req.method == "HEAD" ? 0 : request_body + res.body.size();
    request_started = false;
    request_body = 0;
    std::lock_guard<std::mutex> lock(log_mutex);
    // The request line is the client's: control bytes (a terminal's escape sequences) show as
    // \xNN rather than reaching the operator's terminal or log.
    std::cout << UtcNow() << " " << req.remote_addr << " \""
              << shell::PrintableText(req.method + " " + req.target, kLoggedRequestBytes) << "\" "
              << res.status << " " << bytes << " bytes " << ms << " ms" << std::endl;
  });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    // The guild icon endpoint answers f=N with the tree's klan/fN, as the account site would.
    if (path == "/klan/getfile.php") {
      const std::string f = req.get_param_value("f");
      path = f.size() == 1 && f[0] >= '1' && f[0] <= '3' ? "/klan/f" + f : "/";
    }
    // Ranges are answered here, with If-Range and 416; the library must not cut the answer again.
    const std::string range_header = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    std::optional<fs::path> file = ResolveRequest(root, path);
    std::error_code size_error;
    const uintmax_t size = file ? fs::file_size(*file, size_error) : 0;
    auto in =
        file && !size_error ? std::make_shared<std::ifstream>(*file, std::ios::binary) : nullptr;
    if (!in || !*in) {
      res.status = 404;
      res.set_content("Not found\n", "text/plain");
      return;
    }
    const Validators v = FileValidators(*file, size);
    res.set_header("ETag", v.etag);
    res.set_header("Last-Modified", v.last_modified);
    res.set_header("Cache-Control", CacheControl(path));
    res.set_header("Accept-Ranges", "bytes");
    const std::string none_match = req.get_header_value("If-None-Match");
    if (!none_match.empty() &&
        (none_match == "*" || none_match.find(v.etag) != std::string::npos)) {
      res.status = 304;
      return;
    }
    ByteRange range;
    if (!range_header.empty()) {
      const std::string if_range = req.get_header_value("If-Range");
      // A part of another version of the file would corrupt what the client holds: the whole
      // file then.
      if (if_range.empty() || if_range == v.etag || if_range == v.last_modified) {
        range = ParseRange(range_header, size);
      }
    }
    if (range.kind == ByteRange::Kind::kUnsatisfiable) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    uint64_t first = 0, length = size;
    if (range.kind == ByteRange::Kind::kPart) {
      first = range.first;
      length = range.length;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                          std::to_string(first + length - 1) + "/" +
                                          std::to_string(size));
    }
    request_body = length;
    res.set_content_provider(size_t(length), "application/octet-stream",
                             [in, first](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buffer[64 * 1024];
                               in->seekg(std::streamoff(first + offset));
                               size_t want = std::min(length, sizeof buffer);
                               in->read(buffer, std::streamsize(want));
                               std::streamsize got = in->gcount();
                               if (got <= 0) return false;
                               return sink.write(buffer, size_t(got));
                             });
  });
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(host);
    if (bound < 0) throw platform::Error("Cannot listen on " + host);
  } else if (!server.bind_to_port(host, port)) {
    throw platform::Error("Cannot listen on " + host + ":" + std::to_string(port));
  }
  std::cout << "Serving " << root.string() << " on http://" << host << ":" << bound << "/"
            << std::endl;
  if (!server.listen_after_bind()) throw platform::Error("The server stopped");
}

}  // namespace publish
