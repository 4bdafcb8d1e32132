// Whole-process benchmark of pcktool against the plain work it does, on the same data in one run:
//
//   pck_tool_bench [--size-mb N] [--pcktool PATH] [--dir PARENT] [--runs R] [--only md5|compact]
//
// It builds (once; kept in PARENT/pck-tool-bench for later runs) an archive holding about N MB
// (default 1024) of mixed entries once expanded: text-like files that compress about 3:1, files
// that do not compress, and very repetitive files, from 1 KiB to 48 MiB. Then it times:
//   1. `pcktool md5 ARCHIVE` against a plain loop in this process that reads each entry's stored
//      bytes, inflates them with zlib and hashes them with OpenSSL MD5 (the kernel of the work),
//      and reports pcktool's peak memory (from /usr/bin/time); best of R runs, files cached;
//   2. `pcktool compact` of an archive with 30% unused space against `cp` + `sync FILE` of a
//      plain file exactly as large as the bytes the compaction keeps (its result): the disk work
//      a copy that must be on the disk cannot avoid. R pairs, alternating in one run; before each
//      side its source is written afresh with `cp` and synced (untimed), so both read a cached,
//      clean file and write a new one. pcktool flushes its copy before it replaces the original,
//      so its wall time includes that flush. Also `cp` alone of the whole archive, for scale.
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "pck/test_archive_builder.h"

namespace {

namespace fs = std::filesystem;

double Seconds(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(fn));
  return best;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Spread {
  double best;
  double median;
};

Spread Of(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  const size_t n = t.size();
  return {t.front(), n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2};
}

int Shell(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  if (rc != 0) {
    std::cerr << "command failed (" << rc << "): " << cmd << "\n";
    std::exit(1);
  }
  return rc;
}

// Text that compresses about 1.5:1 (most bytes from a small alphabet, no long repeats), like
// models and uncompressed textures.
std::string Semi(size_t n, uint32_t seed) {
  static const char kCommon[] = "etaoinshrdlucmfw";
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = ((x >> 4) & 3) ? kCommon[x & 15] : static_cast<char>(32 + (x >> 8) % 95);
  }
  return s;
}

// Builds two archives of the same entries, about `total` expanded bytes: `path` packed, and
// `wasted_path` with gaps that make 30% of its data area unused. The entries are mixed: half
// text-like files (about 10:1), 30% files that compress about 1.5:1, 20% that do not compress;
// sizes log-uniform from 1 KiB to 4 MiB, and one entry in 40 of 32 MiB.
void MakeArchives(const std::string& path, const std::string& wasted_path, uint64_t total) {
  std::mt19937 rng(12345);
  pck::atableentry packed, gappy;
  pck::TPckStream f(path, platform::OpenMode::kCreate);
  pck::TPckStream g(wasted_path, platform::OpenMode::kCreate);
  std::string header(12, '\0');
  f.WriteBuffer(header.data(), 12);
  g.WriteBuffer(header.data(), 12);
  uint64_t expanded = 0;
  for (int n = 0; expanded < total; ++n) {
    const size_t size =
        n % 40 == 39 ? 32u << 20
                     : static_cast<size_t>(
                           1024.0 * std::pow(4096.0, std::uniform_real_distribution<>(0, 1)(rng)));
    const int kind = static_cast<int>(rng() % 10);
    std::string data = kind < 5   ? pck_test::Compressible(size, n)
                       : kind < 8 ? Semi(size, n)
                                  : pck_test::Incompressible(size, n);
    std::string stored = pck_test::Zlib(data);
    if (stored.size() >= data.size()) stored = data;
    pck::fileTableEntry e;
    e.filePath = pck::StrToPckName("bench\\dir" + std::to_string(n % 37) + "\\file" +
                                   std::to_string(n) + (kind < 5 ? ".txt" : ".bin"));
    e.fileDataDecompressedSize = static_cast<uint32_t>(data.size());
    e.fileDataCompressedSize = static_cast<uint32_t>(stored.size());
    e.fileDataOffset = static_cast<uint64_t>(f.Position());
    f.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    packed.push_back(e);
    e.fileDataOffset = static_cast<uint64_t>(g.Position());
    g.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    std::string gap(static_cast<size_t>(stored.size() * 0.3 / 0.7), 'W');
    g.WriteBuffer(gap.data(), static_cast<int64_t>(gap.size()));
    gappy.push_back(e);
    expanded += data.size();
  }
  for (auto [s, t] : {std::pair{&f, &packed}, std::pair{&g, &gappy}}) {
    uint64_t table = static_cast<uint64_t>(s->Position());
    if (!pck::WriteFileTable(*s, *t, table, pck::KEY_1_DEFAULT, pck::KEY_2_DEFAULT, std::nullopt,
                             {})) {
      throw std::runtime_error("cannot write the table");
    }
  }
}

// The kernel of `pcktool md5`: stored bytes -> zlib inflate -> MD5, one entry after another.
uint64_t PlainMd5Loop(const std::string& path) {
  pck::atableentry t;
  if (!pck::ReadFileTable(path, t, std::nullopt)) throw std::runtime_error("unreadable");
  FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<unsigned char> in(256 * 1024), out(256 * 1024);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  z_stream zs{};
  inflateInit(&zs);
  uint64_t total = 0;
  unsigned char digest[16];
  unsigned int dlen;
  for (const pck::fileTableEntry& e : t) {
    EVP_DigestInit_ex(md, EVP_md5(), nullptr);
    std::fseek(f, static_cast<long>(e.fileDataOffset), SEEK_SET);
    uint64_t left = e.StoredLength();
    if (!e.IsCompressed()) {
      while (left > 0) {
        size_t n = std::fread(in.data(), 1, std::min<uint64_t>(in.size(), left), f);
        EVP_DigestUpdate(md, in.data(), n);
        left -= n;
        total += n;
      }
    } else {
      inflateReset(&zs);
      int ret = Z_OK;
      while (ret != Z_STREAM_END && left > 0) {
        size_t n = std::fread(in.data(), 1, std::min<uint64_t>(in.size(), left), f);
        left -= n;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        do {
          zs.next_out = out.data();
          zs.avail_out = static_cast<uInt>(out.size());
          ret = inflate(&zs, Z_NO_FLUSH);
          size_t got = out.size() - zs.avail_out;
          EVP_DigestUpdate(md, out.data(), got);
          total += got;
        } while (zs.avail_out == 0 && ret == Z_OK);
      }
    }
    EVP_DigestFinal_ex(md, digest, &dlen);
  }
  inflateEnd(&zs);
  EVP_MD_CTX_free(md);
  std::fclose(f);
  return total;
}

// Peak resident memory of a command in MiB, from /usr/bin/time.
double PeakMiB(const std::string& cmd, const std::string& dir) {
  const std::string log = dir + "/time.log";
  Shell("/usr/bin/time -v " + cmd + " >/dev/null 2>" + Quote(log));
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    auto pos = line.find("Maximum resident set size (kbytes):");
    if (pos != std::string::npos) return std::stod(line.substr(pos + 36)) / 1024.0;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size_mb = 1024;
  std::string pcktool = "pcktool";
  std::string parent = fs::temp_directory_path().string();
  std::string only;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--size-mb")
      size_mb = std::stoull(argv[i + 1]);
    else if (a == "--pcktool")
      pcktool = argv[i + 1];
    else if (a == "--dir")
      parent = argv[i + 1];
    else if (a == "--runs")
      runs = std::max(1, std::stoi(argv[i + 1]));
    else if (a == "--only")
      only = argv[i + 1];
  }
  const std::string dir = parent + "/pck-tool-bench";
  fs::create_directories(dir);
  const std::string mixed = dir + "/mixed-" + std::to_string(size_mb) + ".pck";
  const std::string wasted = dir + "/wasted-" + std::to_string(size_mb) + ".pck";
  uint64_t expanded = 0;
  if (!fs::exists(mixed) || !fs::exists(wasted)) {
    std::cout << "building " << mixed << " and " << wasted << " ..." << std::endl;
    MakeArchives(mixed + ".tmp", wasted + ".tmp", size_mb << 20);
    fs::rename(mixed + ".tmp", mixed);
    fs::rename(wasted + ".tmp", wasted);
  }
  // Warm the page cache and count the expanded bytes.
  expanded = PlainMd5Loop(mixed);
  Shell("cat " + Quote(wasted) + " > /dev/null");
  const double archive_mb = fs::file_size(mixed) / 1048576.0;
  const double expanded_mb = expanded / 1048576.0;
  std::printf("archive: %.0f MiB stored, %.0f MiB expanded\n\n", archive_mb, expanded_mb);

  // 1. md5
  if (only.empty() || only == "md5") {
    const double plain = Best(runs, [&] { PlainMd5Loop(mixed); });
    const std::string md5_cmd = Quote(pcktool) + " md5 " + Quote(mixed);
    const double tool = Best(runs, [&] { Shell(md5_cmd + " > /dev/null"); });
    const double peak = PeakMiB(md5_cmd, dir);
    std::printf("md5 over every entry (expanded MiB/s):\n");
    std::printf("  zlib inflate + MD5 loop   %7.2f s  %7.1f MiB/s\n", plain, expanded_mb / plain);
    std::printf(
        "  pcktool md5               %7.2f s  %7.1f MiB/s  (%.2fx, peak memory %.1f MiB)\n\n", tool,
        expanded_mb / tool, plain / tool, peak);
  }
  if (!only.empty() && only != "compact") return 0;

  // 2. compact against cp + sync of the bytes it keeps
  const std::string copy = dir + "/copy.pck";
  const std::string kept = dir + "/kept.bin";
  const std::string out = dir + "/out.bin";
  const double wasted_mb = fs::file_size(wasted) / 1048576.0;
  const double cp_whole = Best(runs, [&] {
    fs::remove(out);
    Shell("cp " + Quote(wasted) + " " + Quote(out));
  });
  // The first compaction (untimed) gives the kept bytes: its result is the plain file `cp` copies.
  fs::remove(copy);
  Shell("cp " + Quote(wasted) + " " + Quote(copy) + " && sync " + Quote(copy));
  Shell(Quote(pcktool) + " compact " + Quote(copy) + " >/dev/null");
  const std::string kept_source = kept + ".src";
  fs::rename(copy, kept_source);
  const double kept_mb = fs::file_size(kept_source) / 1048576.0;
  std::vector<double> compact, cp_sync, ratio;
  for (int i = 0; i < runs; ++i) {
    // Alternating which side goes first, so neither always follows the other's write-back.
    for (int side = 0; side < 2; ++side) {
      if ((side + i) % 2 == 0) {
        fs::remove(copy);
        Shell("cp " + Quote(wasted) + " " + Quote(copy) + " && sync " + Quote(copy));
        compact.push_back(
            Seconds([&] { Shell(Quote(pcktool) + " compact " + Quote(copy) + " >/dev/null"); }));
      } else {
        fs::remove(out);
        fs::remove(kept);
        Shell("cp " + Quote(kept_source) + " " + Quote(kept) + " && sync " + Quote(kept));
        cp_sync.push_back(Seconds(
            [&] { Shell("cp " + Quote(kept) + " " + Quote(out) + " && sync " + Quote(out)); }));
      }
    }
    ratio.push_back(compact.back() / cp_sync.back());
  }
  if (static_cast<uint64_t>(fs::file_size(copy)) != fs::file_size(kept_source)) {
    std::cerr << "the compacted archive's size changed between runs\n";
    return 1;
  }
  const Spread c = Of(compact), s = Of(cp_sync), r = Of(ratio);
  std::printf("compact of an archive with 30%% unused space (%.0f MiB, %.0f MiB kept), %d pairs:\n",
              wasted_mb, kept_mb, runs);
  std::printf("  cp of the whole archive   %7.2f s (best, into the page cache only)\n", cp_whole);
  std::printf("  cp + sync of kept bytes   best %5.2f s  median %5.2f s\n", s.best, s.median);
  std::printf("  pcktool compact           best %5.2f s  median %5.2f s\n", c.best, c.median);
  std::printf(
      "  compact / (cp + sync)     best %5.2f   median %5.2f   of the pairs; %.2f best / best\n",
      r.best, r.median, c.best / s.best);
  fs::remove(copy);
  fs::remove(out);
  fs::remove(kept);
  fs::remove(kept_source);
  return 0;
}
