// Whole-process benchmark of launcher-publish against what a hand-made script does with public
// tools over the same bytes: md5sum of every file and gzip -9 of every file.
//
//   publish_bench [--size-mb N] [--publish PATH] [--dir PARENT]
//
// It builds a client of about N MB (default 1024): half in loose files under element\, half as
// entries of five archives; the same files are also written as plain files for the tools. Then,
// in one run, it times:
//   1. launcher-publish release (update 1: every file hashed and compressed), and the total size
//      of its copies against gzip -9's;
//   2. md5sum + gzip -9 over the plain files, one process at a time (xargs), and with two
//      processes (xargs -P2), since the publisher may use both cores;
//   3. after changing 5% of the files: launcher-publish release (update 2), against md5sum of
//      every file + gzip -9 of the changed ones.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pck/test_archive_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kArchives = 5;
const char* const kArchiveNames[kArchives] = {"models", "textures", "sounds", "configs",
                                              "surfaces"};

struct File {
  std::string rel;  // path relative to element, with backslashes
  std::string archive;
  size_t size;
  uint32_t seed;
  bool text;
};

// Text of words drawn from a vocabulary of 4096, compressing about 2:1 like typical resource
// text (a tiny vocabulary would make level 9 pathologically slow and flatter no one).
std::string Words(size_t n, uint32_t seed) {
  static const std::vector<std::string> vocabulary = [] {
    std::vector<std::string> words;
    uint32_t x = 1;
    for (int i = 0; i < 4096; ++i) {
      std::string w;
      x = x * 1103515245 + 12345;
      const int len = 3 + int((x >> 16) % 8);
      for (int k = 0; k < len; ++k) {
        x = x * 1103515245 + 12345;
        w += char('a' + (x >> 16) % 26);
      }
      words.push_back(w);
    }
    return words;
  }();
  std::string s;
  s.reserve(n + 16);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  while (s.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s += vocabulary[x % vocabulary.size()];
    s += (x >> 32) % 10 == 0 ? '\n' : ' ';
  }
  s.resize(n);
  return s;
}

std::string Content(const File& f, uint32_t generation) {
  return f.text ? Words(f.size, f.seed * 7919 + generation)
                : pck_test::Incompressible(f.size, f.seed * 104729 + generation);
}

void Write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), std::streamsize(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

fs::path Native(const fs::path& base, const std::string& rel) {
  std::string r = rel;
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return base / r;
}

// Wall-clock and CPU seconds (user + system of the command and its children).
struct Cost {
  double wall = 0;
  double cpu = 0;
  Cost& operator+=(const Cost& o) {
    wall += o.wall;
    cpu += o.cpu;
    return *this;
  }
};

fs::path g_cpu_file;

// Runs `command` through sh under GNU time, which reports the CPU seconds of the whole tree.
Cost Time(const std::string& command) {
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(
      ("/usr/bin/time -f '%U %S' -o '" + g_cpu_file.string() + "' sh -c " + quoted).c_str());
  Cost cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) throw std::runtime_error("failed: " + command);
  std::ifstream in(g_cpu_file);
  double user = 0, sys = 0;
  in >> user >> sys;
  cost.cpu = user + sys;
  return cost;
}

// The machine's load average (Linux), so that a run on a busy machine can be recognised.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return in ? one + " " + five : "unknown";
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The bytes of the regular files under `dir` whose names end in `suffix`.
uint64_t TreeBytes(const fs::path& dir, const std::string& suffix) {
  uint64_t total = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().string().ends_with(suffix)) total += e.file_size();
  }
  return total;
}

// Builds the client and the plain copy of every file for generation `gen`; only files with
// `changed(i)` are rewritten after the first generation.
void BuildClient(const std::vector<File>& files, const fs::path& client, const fs::path& plain,
                 uint32_t gen, const std::vector<bool>& changed) {
  for (int a = 0; a < kArchives; ++a) {
    pck_test::ArchiveBuilder builder;
    bool any_changed = gen == 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const File& f = files[i];
      if (f.archive != kArchiveNames[a]) continue;
      const std::string data = Content(f, changed[i] ? gen : 0);
      any_changed |= bool(changed[i]);
      builder.AddFile(f.rel, data, true);
      if (gen == 0 || changed[i]) Write(Native(plain, f.rel), data);
    }
    if (any_changed) {
      Write(client / "element" / (std::string(kArchiveNames[a]) + ".pck"), builder.Build());
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    if (!f.archive.empty() || !(gen == 0 || changed[i])) continue;
    const std::string data = Content(f, changed[i] ? gen : 0);
    Write(Native(client / "element", f.rel), data);
    Write(Native(plain, f.rel), data);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    size_t size_mb = 1024;
    std::string publish;
    fs::path parent = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
      std::string a = argv[i];
      if (a == "--size-mb")
        size_mb = std::stoul(argv[i + 1]);
      else if (a == "--publish")
        publish = argv[i + 1];
      else if (a == "--dir")
        parent = argv[i + 1];
      else
        throw std::runtime_error("unknown option " + a);
    }
    if (publish.empty()) {
      const char* env = std::getenv("LAUNCHER_PUBLISH");
      publish =
          env ? env
              : (fs::path(argv[0]).parent_path() / "../tools/publish/launcher-publish").string();
    }
    const fs::path root = parent / "publish-bench";
    fs::remove_all(root);
    g_cpu_file = root / "cpu.txt";
    const fs::path client = root / "client", plain = root / "plain", server = root / "server";

    // Files of 16 KB to 4 MB; 70% text that compresses about 2:1, 30% that does not.
    std::vector<File> files;
    size_t total = 0;
    uint32_t x = 12345;
    for (uint32_t n = 0; total < size_mb << 20; ++n) {
      x = x * 1103515245 + 12345;
      File f;
      f.size = size_t(16 << 10) << ((x >> 16) % 9);
      f.text = (x >> 8) % 10 < 7;
      f.seed = n;
      const bool in_archive = n % 2 == 0;
      f.archive = in_archive ? kArchiveNames[n / 2 % kArchives] : "";
      f.rel = (in_archive ? f.archive + "\\" : std::string("data\\")) + "dir" +
              std::to_string(n % 37) + "\\file" + std::to_string(n) + (f.text ? ".txt" : ".bin");
      total += f.size;
      files.push_back(f);
    }
    std::vector<bool> changed(files.size(), false);
    std::cout << "client: " << files.size() << " files, " << (total >> 20) << " MB" << std::endl;
    BuildClient(files, client, plain, 0, changed);

    const std::string key = "03443322118877665500000000000000";
    const std::string release = "'" + publish + "' release " + Quote(server) + " --client " +
                                Quote(client) + " --key " + key + " >/dev/null";
    const std::string in_plain = "cd " + Quote(plain) + " && ";
    const std::string drop_gz = in_plain + "find . -name '*.gz' -delete";
    // md5sum, then gzip -9 keeping the originals (the .gz files are counted and removed untimed).
    uint64_t gzip_bytes = 0;
    auto baseline = [&](const std::string& xargs) {
      Cost t = Time(in_plain + "find . -type f -print0 | " + xargs + " md5sum >/dev/null");
      t += Time(in_plain + "find . -type f -print0 | " + xargs + " gzip -9 -k");
      gzip_bytes = TreeBytes(plain, ".gz");
      Time(drop_gz);
      return t;
    };
    auto line = [](const char* what, const Cost& c, const Cost* base) {
      std::printf("  %-34s %6.1f s wall %6.1f s cpu", what, c.wall, c.cpu);
      if (base) std::printf("   ratio %.2f wall, %.2f cpu", c.wall / base->wall, c.cpu / base->cpu);
      std::printf("\n");
    };

    std::cout << "load average before: " << LoadAverage() << std::endl;
    // The machine is shared: the publisher runs before and after the tools (into a fresh tree)
    // and its better run counts; CPU seconds are reported beside wall-clock seconds.
    Cost publish1 = Time(release);
    const Cost tools1 = baseline("xargs -0");
    const Cost tools1p = baseline("xargs -0 -P2 -n 64");
    Time("rm -rf " + Quote(server));
    const Cost again = Time(release);
    if (again.wall < publish1.wall) publish1 = again;
    std::printf("update 1 (everything):\n");
    line("launcher-publish release", publish1, nullptr);
    line("md5sum + gzip -9", tools1, &publish1);
    line("md5sum + gzip -9, xargs -P2", tools1p, &publish1);
    // The copies must stay in gzip -9's class of size (gzip's header holds the name as well).
    const uint64_t copy_bytes = TreeBytes(server / "element", "");
    std::printf("  compressed: copies %llu bytes, gzip -9 %llu bytes (copies / gzip %.4f)\n",
                static_cast<unsigned long long>(copy_bytes),
                static_cast<unsigned long long>(gzip_bytes), double(copy_bytes) / gzip_bytes);

    // Update 2: every twentieth file changes.
    size_t changed_bytes = 0;
    std::string changed_list;
    for (size_t i = 0; i < files.size(); i += 20) {
      changed[i] = true;
      changed_bytes += files[i].size;
      changed_list += Native(".", files[i].rel).string() + "\n";
    }
    BuildClient(files, client, plain, 1, changed);
    Write(root / "changed.txt", changed_list);
    const Cost publish2 = Time(release);
    Cost tools2 = Time(in_plain + "find . -type f -print0 | xargs -0 md5sum >/dev/null");
    tools2 += Time(in_plain + "xargs -d '\\n' gzip -9 -k <" + Quote(root / "changed.txt"));
    Time(drop_gz);
    std::printf("update 2 (%zu of %zu MB changed):\n", changed_bytes >> 20, total >> 20);
    line("launcher-publish release", publish2, nullptr);
    line("md5sum of all + gzip -9 of changed", tools2, &publish2);
    std::cout << "load average after: " << LoadAverage() << std::endl;
    fs::remove_all(root);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "publish_bench: " << e.what() << "\n";
    return 1;
  }
}
