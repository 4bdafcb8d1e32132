// The full check of an up-to-date client against md5sum over the same content as plain files:
//
//   full_check_bench [--shape large|small|many] [--size-mb N] [--huge-mb H] [--dir PARENT]
//                    [--runs R] [--ahead W] [--md5sum 0]
//
// It builds (once; kept in PARENT/check-bench-SHAPE-N[-hH] for later runs) a client of about N MB
// once expanded, half in four archives and half as loose files, and the same content extracted
// to plain files:
//   large (default N 2048): a few hundred files of mixed content (text-like files that compress
//         about 3:1, files that do not compress, very repetitive files), 4 KiB to 32 MiB;
//   small (default N 600): tens of thousands of files, most of a few KiB, a few up to 16 MiB;
//         the archive entries are text-like (about 3:1), the loose files mixed;
//   many (default N 600): as small, but exactly 17,768 files (half archive entries, half loose
//         files), their sizes drawn as small's and scaled to make up N MiB.
// --huge-mb adds one archive entry of H MiB (text-like) in the middle of the list. Then it times,
// with the files in the page cache:
//   1. the check engine over the client's full list (nothing to fetch), in a child process (this
//      program again) whose peak memory (maximum resident set) and processor time are reported;
//   2. one md5sum process over every plain file.
// The ratio is md5sum's time over the check's: at least 1.0 means the check keeps up. --ahead sets
// the number of threads hashing ahead of the engine (default: one per processor; 0: none);
// --md5sum 0 leaves md5sum out (to profile the check alone).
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

#include "check/check_engine.h"
#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/table_writer.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/null_ui.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "update/md5.h"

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

// The size of the next file: `small` clients have mostly files of a few KiB (each doubling of
// the size half as likely), up to 16 MiB; `large` ones sizes from 4 KiB to 32 MiB, each doubling
// as likely.
size_t NextSize(std::mt19937_64& rng, bool small, bool archive) {
  if (!small) return size_t(4096) << (rng() % (archive ? 14 : 12));
  int k = 0;
  while (k < 12 && rng() % 2 == 0) ++k;
  const size_t low = size_t(4096) << k;
  return low + rng() % low;  // within [4 KiB, 16 MiB) overall
}

void WritePlain(const fs::path& root, const std::string& name, const std::string& data) {
  std::string plain = name;
  std::replace(plain.begin(), plain.end(), '\\', '/');
  fs::create_directories((root / "plain" / plain).parent_path());
  std::ofstream(root / "plain" / plain, std::ios::binary)
      .write(data.data(), std::streamsize(data.size()));
}

// `count` sizes drawn as a small client's, scaled (within [4 KiB, 16 MiB)) to add up to about
// `total` bytes.
std::vector<size_t> PlannedSizes(std::mt19937_64& rng, size_t count, uint64_t total) {
  std::vector<double> drawn(count);
  for (double& d : drawn) d = static_cast<double>(NextSize(rng, true, false));
  std::vector<size_t> sizes(count);
  double scale = 1.0;
  for (int round = 0; round < 8; ++round) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
      sizes[i] = static_cast<size_t>(std::clamp(drawn[i] * scale, 4096.0, 16777215.0));
      sum += sizes[i];
    }
    if (sum == 0) break;
    scale *= static_cast<double>(total) / static_cast<double>(sum);
  }
  return sizes;
}

// Writes the client and the plain copy, and the list file of names and digests. `files` > 0 asks
// for exactly that many files (half of them archive entries) instead of sizes drawn until `total`.
void Build(const fs::path& root, uint64_t total, bool small, uint64_t huge, size_t files = 0) {
  fs::create_directories(root / "client/element");
  fs::create_directories(root / "plain");
  std::mt19937_64 rng(20261215);
  const char* archives[] = {"models", "textures", "sounds", "maps"};
  std::vector<std::string> list;
  uint64_t made = 0;
  const uint64_t per_archive = total / 2 / 4;
  int n = 0;
  std::vector<std::string> loose_list;
  bool huge_done = huge == 0;
  std::vector<size_t> planned_entries, planned_loose;
  if (files > 0) {
    planned_entries = PlannedSizes(rng, files / 2, total / 2);
    planned_loose = PlannedSizes(rng, files - files / 2, total - total / 2);
  }
  size_t next_entry = 0;
  for (size_t k = 0; k < 4; ++k) {
    const char* archive = archives[k];
    const size_t entries_until = planned_entries.size() * (k + 1) / 4;
    const std::string path = (root / "client/element" / (std::string(archive) + ".pck")).string();
    pck::TPckStream f(path, platform::OpenMode::kCreate);
    uint8_t header[12] = {0xEF, 0x23, 0xCA, 0x4D, 0, 0, 0, 0, 0xB7, 0x89, 0xA0, 0x56};
    f.WriteBuffer(header, 12);
    pck::atableentry table;
    uint64_t in_archive = 0;
    while (files > 0 ? next_entry < entries_until || (!huge_done && k == 3)
                     : in_archive < per_archive || !huge_done) {
      size_t size = files > 0 && next_entry < entries_until ? planned_entries[next_entry++]
                                                            : NextSize(rng, small, true);
      int kind = small ? 0 : static_cast<int>(rng() % 10 < 6 ? 0 : rng() % 2 ? 1 : 2);
      if (!huge_done && in_archive >= per_archive / 2) {
        size = static_cast<size_t>(huge);
        kind = 0;
        huge_done = true;
      }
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
      WritePlain(root, name, data);
      in_archive += size;
      made += size;
    }
    uint64_t offset = static_cast<uint64_t>(f.Position());
    if (!pck::WriteFileTable(f, table, offset, pck::Engine().KEY_1, pck::Engine().KEY_2,
                             std::nullopt, {})) {
      std::cerr << "cannot write the table of " << path << ": " << pck::Engine().LastPckError
                << "\n";
      std::exit(1);
    }
  }
  for (size_t next_loose = 0; files > 0 ? next_loose < planned_loose.size() : made < total + huge;
       ++next_loose) {
    size_t size = files > 0 ? planned_loose[next_loose] : NextSize(rng, small, false);
    std::string data = Content(rng, size, static_cast<int>(rng() % 3));
    const std::string dir = "data" + std::to_string(n % 50);
    const std::string file = "loose" + std::to_string(n++) + ".dat";
    for (const char* base : {"client/element", "plain"}) {
      fs::create_directories(root / base / dir);
      std::ofstream(root / base / dir / file, std::ios::binary)
          .write(data.data(), std::streamsize(data.size()));
    }
    loose_list.push_back(dir + "\\" + file + "=" + update::Md5Hex(data));
    made += size;
  }
  // Archive entries and loose files interleaved, as a published list mixes them.
  std::vector<std::string> mixed;
  for (size_t i = 0, j = 0; i < list.size() || j < loose_list.size();) {
    if (i < list.size()) mixed.push_back(list[i++]);
    if (j < loose_list.size()) mixed.push_back(loose_list[j++]);
  }
  list = std::move(mixed);
  update::WriteListFile((root / "list").string(), list, std::nullopt);
  std::ofstream(root / "complete") << made << "\n";
}

std::string LoadAverage() {
  std::string one, five, fifteen;
  std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The check engine over the client in `root`, as a player's full check runs it.
int RunCheck(const fs::path& root, int ahead) {
  std::vector<std::string> list;
  update::ReadListFile((root / "list").string(), list, std::nullopt);
  shell::NullUi ui(true);
  shell::SetUi(&ui);
  platform::SetMainThread();
  shell::App().LauncherDir = (root / "client").string() + "/";
  shell::App().LatestVersion = 1;
  std::ofstream(root / "client/launcher.ini") << "[Options]\nVersion=1\n";
  update::InitArchiveTemplates();
  if (ahead >= 0) verify::hash_ahead::g_worker_count = ahead;  // the programs take the default
  verify::RunResult result = verify::RunCheckEngine(verify::kCheckFinalMsg, &list, "");
  return result == verify::RunResult::kCompleted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--run-check")
    return RunCheck(argv[2], std::stoi(argv[3]));
  uint64_t size_mb = 2048;
  fs::path parent = fs::temp_directory_path();
  int runs = 3;
  int ahead = -1;
  uint64_t huge_mb = 0;
  bool small = false;
  size_t files = 0;  // many: a fixed number of files
  bool size_given = false;
  bool with_md5sum = true;  // --md5sum 0: time the check alone (for profiling it)
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--size-mb") {
      size_mb = std::stoull(argv[i + 1]);
      size_given = true;
    } else if (a == "--shape") {
      const std::string shape = argv[i + 1];
      small = shape == "small" || shape == "many";
      files = shape == "many" ? 17768 : 0;
    } else if (a == "--huge-mb")
      huge_mb = std::stoull(argv[i + 1]);
    else if (a == "--ahead")
      ahead = std::stoi(argv[i + 1]);
    else if (a == "--dir")
      parent = argv[i + 1];
    else if (a == "--runs")
      runs = std::stoi(argv[i + 1]);
    else if (a == "--md5sum")
      with_md5sum = std::stoi(argv[i + 1]) != 0;
  }
  if (small && !size_given) size_mb = 600;
  const fs::path root =
      parent / ("check-bench-" +
                std::string(files   ? "many-"
                            : small ? "small-"
                                    : "large-") +
                std::to_string(size_mb) + (huge_mb ? "-h" + std::to_string(huge_mb) : ""));
  if (!fs::exists(root / "complete")) {
    fs::remove_all(root);
    std::cout << "building a client of " << size_mb << " MB in " << root << "...\n";
    Build(root, size_mb << 20, small, huge_mb << 20, files);
  }
  std::vector<std::string> list;
  update::ReadListFile((root / "list").string(), list, std::nullopt);
  uint64_t bytes = 0;
  std::ifstream(root / "complete") >> bytes;
  // Page cache warm-up.
  std::system(("cat $(find " + (root / "client").string() + " -type f) > /dev/null").c_str());
  std::system(
      ("find " + (root / "plain").string() + " -type f -exec cat {} + > /dev/null").c_str());

  std::vector<double> checks, md5s, cpus;
  const std::string load_before = LoadAverage();
  long peak_kb = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    // A fresh process, so that its peak memory is the check's own and not what building the
    // client left in this one.
    pid_t pid = fork();
    if (pid == 0) {
      const std::string dir = root.string(), workers = std::to_string(ahead);
      execl("/proc/self/exe", argv[0], "--run-check", dir.c_str(), workers.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double t = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cerr << "the check did not complete\n";
      return 1;
    }
    checks.push_back(t);
    cpus.push_back(usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6);
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
    if (!with_md5sum) continue;
    start = std::chrono::steady_clock::now();
    std::system(
        ("find " + (root / "plain").string() + " -type f -print0 | xargs -0 md5sum > /dev/null")
            .c_str());
    md5s.push_back(Seconds(start));
  }
  if (md5s.empty()) md5s.push_back(0);
  const double mb = double(bytes) / (1 << 20);
  std::printf("content: %.0f MB in %zu files\n", mb, list.size());
  // Other work on the machine moves single runs: the best and the median of the runs.
  auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const size_t fastest =
      static_cast<size_t>(std::min_element(checks.begin(), checks.end()) - checks.begin());
  std::vector<double> ratios;
  for (size_t r = 0; r < checks.size() && r < md5s.size(); ++r)
    ratios.push_back(md5s[r] / checks[r]);
  std::printf("runs: %zu; load average (1, 5, 15 min) before %s, after %s\n", checks.size(),
              load_before.c_str(), LoadAverage().c_str());
  std::printf(
      "full check: best %.2f s (%.0f MB/s), median %.2f s; peak memory %.1f MB; "
      "%.2f cores busy in the best run\n",
      best(checks), mb / best(checks), median(checks), peak_kb / 1024.0,
      cpus[fastest] / checks[fastest]);
  std::printf("md5sum:     best %.2f s (%.0f MB/s), median %.2f s\n", best(md5s), mb / best(md5s),
              median(md5s));
  std::printf("ratio (md5sum time / check time): best times %.2f; per run best %.2f, median %.2f\n",
              best(md5s) / best(checks), *std::max_element(ratios.begin(), ratios.end()),
              median(ratios));
  return 0;
}
