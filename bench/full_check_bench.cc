// The full check of an up-to-date client against md5sum over the same content as plain files:
//
//   full_check_bench [--size-mb N] [--dir PARENT] [--runs R] [--ahead W]
//
// It builds (once; kept in PARENT/check-bench for later runs) a client of about N MB (default
// 2048) once expanded: four archives of mixed entries (text-like files that compress about 3:1,
// files that do not compress, very repetitive files; 4 KiB to 32 MiB) and loose files, and the
// same content extracted to plain files. Then it times, with the files in the page cache:
//   1. the check engine over the client's full list (nothing to fetch), in a child process whose
//      peak memory is reported;
//   2. one md5sum process over every plain file.
// The ratio is md5sum's time over the check's: at least 1.0 means the check keeps up. --ahead sets
// the number of threads hashing ahead of the engine (default: one per processor; 0: none).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/table_writer.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/null_ui.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "verify/check_engine.h"

namespace {

namespace fs = std::filesystem;

std::string Content(std::mt19937_64& rng, size_t size, int kind) {
  static const char* kWords[] = {"mesh ",   "vertex ", "bone ", "frame ", "texture ", "light ",
                                 "shadow ", "normal ", "0.25 ", "1.75 ",  "-3.5 ",    "\n"};
  std::string s;
  s.reserve(size + 16);
  if (kind == 0) {
    while (s.size() < size) {
      uint64_t x = rng();
      for (int i = 0; i < 8 && s.size() < size; ++i, x >>= 8) s += kWords[(x & 0xFF) % 12];
    }
  } else if (kind == 1) {
    while (s.size() < size) {
      uint64_t x = rng();
      s.append(reinterpret_cast<const char*>(&x), 8);
    }
  } else {
    while (s.size() < size) s += "the same record again; ";
  }
  s.resize(size);
  return s;
}

struct Client {
  std::vector<std::string> list;
  std::vector<std::string> plain_files;
};

// Writes the client and the plain copy, and the list file of names and digests.
void Build(const fs::path& root, uint64_t total) {
  fs::create_directories(root / "client/element");
  fs::create_directories(root / "plain");
  std::mt19937_64 rng(20261215);
  const char* archives[] = {"models", "textures", "sounds", "maps"};
  std::vector<std::string> list;
  uint64_t made = 0;
  const uint64_t per_archive = total * 8 / 10 / 4;
  int n = 0;
  for (const char* archive : archives) {
    const std::string path = (root / "client/element" / (std::string(archive) + ".pck")).string();
    pck::TPckStream f(path, platform::OpenMode::kCreate);
    uint8_t header[12] = {0xEF, 0x23, 0xCA, 0x4D, 0, 0, 0, 0, 0xB7, 0x89, 0xA0, 0x56};
    f.WriteBuffer(header, 12);
    pck::atableentry table;
    uint64_t in_archive = 0;
    while (in_archive < per_archive) {
      size_t size = size_t(4096) << (rng() % 14);  // 4 KiB .. 32 MiB
      int kind = static_cast<int>(rng() % 10 < 6 ? 0 : rng() % 2 ? 1 : 2);
      std::string data = Content(rng, size, kind);
      const std::string name = std::string(archive) + "\\dir" + std::to_string(n % 7) + "\\file" +
                               std::to_string(n) + ".bin";
      ++n;
      uLongf zn = compressBound(data.size());
      std::string z(zn, '\0');
      compress2(reinterpret_cast<Bytef*>(z.data()), &zn,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), 1);
      z.resize(zn);
      pck::fileTableEntry e;
      e.filePath = pck::StrToPckName(name);
      e.fileDataOffset = static_cast<uint64_t>(f.Position());
      e.fileDataDecompressedSize = static_cast<uint32_t>(data.size());
      const std::string& stored = z.size() < data.size() ? z : data;
      e.fileDataCompressedSize = static_cast<uint32_t>(stored.size());
      f.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
      table.push_back(e);
      list.push_back(name + "=" + update::Md5Hex(data));
      std::string plain = name;
      std::replace(plain.begin(), plain.end(), '\\', '/');
      fs::create_directories((root / "plain" / plain).parent_path());
      std::ofstream(root / "plain" / plain, std::ios::binary)
          .write(data.data(), std::streamsize(data.size()));
      in_archive += size;
      made += size;
    }
    uint64_t offset = static_cast<uint64_t>(f.Position());
    if (!pck::WriteFileTable(f, table, offset, pck::KEY_1, pck::KEY_2, std::nullopt, {})) {
      std::cerr << "cannot write the table of " << path << ": " << pck::LastPckError << "\n";
      std::exit(1);
    }
  }
  while (made < total) {
    size_t size = size_t(4096) << (rng() % 12);
    std::string data = Content(rng, size, static_cast<int>(rng() % 3));
    const std::string name = "data\\loose" + std::to_string(n++) + ".dat";
    for (const char* base : {"client/element/data", "plain/data"}) {
      fs::create_directories(root / base);
      std::ofstream(root / base / ("loose" + std::to_string(n - 1) + ".dat"), std::ios::binary)
          .write(data.data(), std::streamsize(data.size()));
    }
    list.push_back(name + "=" + update::Md5Hex(data));
    made += size;
  }
  update::WriteListFile((root / "list").string(), list, std::nullopt);
  std::ofstream(root / "complete") << made << "\n";
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size_mb = 2048;
  fs::path parent = fs::temp_directory_path();
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--size-mb")
      size_mb = std::stoull(argv[i + 1]);
    else if (a == "--dir")
      parent = argv[i + 1];
    else if (a == "--runs")
      runs = std::stoi(argv[i + 1]);
  }
  const fs::path root = parent / "check-bench";
  if (!fs::exists(root / "complete")) {
    fs::remove_all(root);
    std::cout << "building a client of " << size_mb << " MB in " << root << "...\n";
    Build(root, size_mb << 20);
  }
  std::vector<std::string> list;
  update::ReadListFile((root / "list").string(), list, std::nullopt);
  uint64_t bytes = 0;
  std::ifstream(root / "complete") >> bytes;
  // Page cache warm-up.
  std::system(("cat $(find " + (root / "client").string() + " -type f) > /dev/null").c_str());
  std::system(
      ("find " + (root / "plain").string() + " -type f -exec cat {} + > /dev/null").c_str());

  double best_check = 1e30, best_md5 = 1e30;
  long peak_kb = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      shell::NullUi ui(true);
      shell::SetUi(&ui);
      platform::SetMainThread();
      shell::App().LauncherDir = (root / "client").string() + "/";
      shell::App().LatestVersion = 1;
      std::ofstream(root / "client/launcher.ini") << "[Options]\nVersion=1\n";
      update::InitArchiveTemplates();
      verify::RunResult result = verify::RunCheckEngine(verify::kCheckFinalMsg, &list, "");
      _exit(result == verify::RunResult::kCompleted ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double t = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cerr << "the check did not complete\n";
      return 1;
    }
    best_check = std::min(best_check, t);
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
    start = std::chrono::steady_clock::now();
    std::system(
        ("find " + (root / "plain").string() + " -type f -print0 | xargs -0 md5sum > /dev/null")
            .c_str());
    best_md5 = std::min(best_md5, Seconds(start));
  }
  const double mb = double(bytes) / (1 << 20);
  std::printf("content: %.0f MB in %zu files\n", mb, list.size());
  std::printf("full check: %.2f s (%.0f MB/s), peak memory %.1f MB\n", best_check, mb / best_check,
              peak_kb / 1024.0);
  std::printf("md5sum:     %.2f s (%.0f MB/s)\n", best_md5, mb / best_md5);
  std::printf("ratio (md5sum time / check time): %.2f\n", best_md5 / best_check);
  return 0;
}
