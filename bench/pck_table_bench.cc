// Reading a file table of 200,000 entries: ReadFileTable (open, header, every record inflated and
// decoded, names decoded and lower-cased, the name dictionary built) against a bare zlib inflate
// of the same stored records already in memory (the least any reader must do).
//
//   pck_table_bench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pck/coding.h"
#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"

namespace {

namespace fs = std::filesystem;
// Writes a made-up table of this many entries to a temporary file, then walks the written bytes to
// copy out the stored records. Both benchmarks fetch that one fixture before their timed loop, so
// building it is not measured: one reads the file by path, the other inflates the copied records.
// Both count table entries as items, so their rates compare directly.
constexpr int kEntries = 200000;

struct Fixture {
  std::string path;
  std::vector<std::string> records;  // the stored (compressed) records

  Fixture() {
    path = (fs::temp_directory_path() / "pck_table_bench.pck").string();
    pck::atableentry t;
    t.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      pck::fileTableEntry e;
      const std::string name = "models\\npc\\group" + std::to_string(i % 997) + "\\Item_" +
                               std::to_string(i) + (i % 3 ? ".ski" : ".dds");
      e.filePath = pck::StrToPckName(name);
      // No file contents are written, so offsets and sizes are just filler: entry 0 claims 500
      // stored bytes of 1000, at offset 12.
      e.fileDataOffset = 12;
      e.fileDataDecompressedSize = static_cast<uint32_t>(1000 + i);
      e.fileDataCompressedSize = static_cast<uint32_t>(500 + i);
      t.push_back(e);
    }
    {
      // The inner scope ends the writing stream before the same path is opened for reading below.
      pck::TPckStream f(path, platform::OpenMode::kCreate);
      f.WriteBuffer("\0\0\0\0\0\0\0\0\0\0\0\0", 12);
      uint64_t table = 12;
      if (!pck::WriteFileTable(f, t, table, pck::Engine().KEY_1, pck::Engine().KEY_2, std::nullopt,
                               {})) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
      }
    }
    // The stored records, as the bare loop will see them.
    pck::TPckStream f(path, platform::OpenMode::kReadShared);
    std::string bytes(static_cast<size_t>(f.Size()), '\0');
    f.ReadBuffer(bytes.data(), f.Size());
    size_t at = 12;
    for (int i = 0; i < kEntries; ++i) {
      // The length is stored XORed with KEY_1, and the record's bytes start 8 past it. With a
      // length of 100 at offset 12, the bytes start at 20 and the next length is at 120.
      const uint32_t len = pck::DecodeFixed32(reinterpret_cast<const uint8_t*>(bytes.data() + at)) ^
                           pck::Engine().KEY_1;
      records.push_back(bytes.substr(at + 8, len));
      at += 8 + len;
    }
  }
  ~Fixture() { fs::remove(path); }
};

// Built on the first call and reused by later ones; its destructor removes the file at program
// exit.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_ReadFileTable(benchmark::State& state) {
  Fixture& data = Data();
  for (auto _ : state) {
    // Fresh containers in each pass, so filling and freeing them is part of the measured time.
    pck::atableentry t;
    pck::NameDictionary d;
    uint32_t k1, k2;
    pck::TrailerBytes trailer;
    if (!pck::ReadFileTable(data.path, t, d, k1, k2, trailer, std::nullopt) ||
        t.size() != kEntries) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadFileTable)->Unit(benchmark::kMillisecond);

void BM_BareInflateOfTheRecords(benchmark::State& state) {
  Fixture& data = Data();
  z_stream zs{};
  inflateInit(&zs);
  unsigned char out[272];
  for (auto _ : state) {
    for (const std::string& rec : data.records) {
      // Reuses the state from inflateInit, so no record pays for setting it up again.
      inflateReset(&zs);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rec.data()));
      zs.avail_in = static_cast<uInt>(rec.size());
      zs.next_out = out;
      zs.avail_out = sizeof out;
      // Z_FINISH expects the whole record in one call; one that expands past `out` does not reach
      // Z_STREAM_END and is reported as an error.
      if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
      benchmark::DoNotOptimize(out);
    }
  }
  inflateEnd(&zs);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_BareInflateOfTheRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
