#include "serve.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/error.h"
#include "platform/fs_path.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// The file a request path names inside `root` (canonical), or nothing.
std::optional<fs::path> ResolveRequest(const fs::path& root, const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return std::nullopt;
  if (request_path.find('\0') != std::string::npos) return std::nullopt;
  fs::path path = root;
  size_t start = 1;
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
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // Links that lead out of the tree are not followed.
  auto [root_end, real_it] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (root_end != root.end()) return std::nullopt;
  return real;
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
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(log_mutex);
    std::cout << req.remote_addr << " \"" << req.method << " " << req.target << "\" " << res.status
              << std::endl;
  });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    // The guild icon endpoint answers f=N with the tree's klan/fN, as the account site would.
    if (path == "/klan/getfile.php") {
      const std::string f = req.get_param_value("f");
      path = f.size() == 1 && f[0] >= '1' && f[0] <= '3' ? "/klan/f" + f : "/";
    }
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
    res.set_content_provider(size_t(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buffer[64 * 1024];
                               in->seekg(std::streamoff(offset));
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
