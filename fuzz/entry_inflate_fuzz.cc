// Fuzzes the inflation of archive entries: whole-buffer inflation and the zlib stream must give
// the same bytes, counts and errors for any stored bytes and recorded sizes. Byte 0 chooses how
// the entry is made, bytes 1-4 a parameter, the rest is the payload: either stored as it is, or
// first compressed with zlib and then damaged (a flipped byte, a cut stored length, a recorded
// size off by a few bytes), so that sound and nearly sound streams are reached without a corpus.
// Small entries hashed together in one step must agree with both.

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pck/entry_codec.h"
#include "pck/entry_codec_test_helper.h"
#include "pck/pck_stream.h"
#include "pck/stream.h"

namespace {

std::string ArchivePath() {
  static const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  static const std::string path = dir + "/entry_inflate_fuzz_" + std::to_string(getpid()) + ".pck";
  return path;
}

struct Outcome {
  bool ok = false;
  uint64_t count = 0;
  std::string bytes;
  std::string error;
};

Outcome Expand(pck::TPckStream& f, const pck::fileTableEntry& e, uint64_t whole_limit) {
  pck::SetWholeInflateLimitForTesting(whole_limit);
  Outcome out;
  pck::MemoryStream m;
  try {
    out.count = pck::WriteEntryTo(f, e, m);
    out.ok = true;
  } catch (const std::exception& ex) {
    out.error = ex.what();
  }
  out.bytes = m.data();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1 << 16)) return 0;
  const uint8_t mode = data[0];
  const uint32_t param = data[1] | data[2] << 8 | data[3] << 16 | uint32_t{data[4]} << 24;
  std::string payload(reinterpret_cast<const char*>(data + 5), size - 5);
  std::string stored = payload;
  uint64_t recorded = param % (1 << 20);
  if (mode & 1) {
    uLongf n = compressBound(static_cast<uLong>(payload.size()));
    stored.assign(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(stored.data()), &n,
                  reinterpret_cast<const Bytef*>(payload.data()),
                  static_cast<uLong>(payload.size()), (mode >> 4) % 10) != Z_OK) {
      std::abort();
    }
    stored.resize(n);
    recorded = payload.size();
    if (mode & 2) stored[param % stored.size()] ^= static_cast<char>(1 + (param >> 8) % 255);
    if (mode & 8) recorded += static_cast<int8_t>(param >> 24);
  }
  uint64_t stored_length = stored.size();
  if (mode & 4) stored_length = param % (stored.size() + 1);

  FILE* file = std::fopen(ArchivePath().c_str(), "wb");
  if (!file) std::abort();
  const std::string bytes = std::string(12, 'H') + stored + "TAIL";
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);

  pck::fileTableEntry e;
  e.fileDataOffset = 12;
  e.fileDataDecompressedSize = static_cast<uint32_t>(recorded);
  e.fileDataCompressedSize = static_cast<uint32_t>(stored_length);
  pck::TPckStream f(ArchivePath(), platform::OpenMode::kReadShared);
  const Outcome streamed = Expand(f, e, 0);
  const Outcome whole = Expand(f, e, uint64_t{64} << 20);
  if (whole.ok != streamed.ok || whole.count != streamed.count || whole.bytes != streamed.bytes ||
      whole.error != streamed.error) {
    std::abort();
  }
  // Entries hashed in a batch: a digest only for what expands to exactly its recorded size, and
  // then the digest of what the stream gives.
  for (const std::string& digest : pck::EntriesMD5Hex(f, {e, e})) {
    if (digest.empty()) continue;
    if (!streamed.ok || streamed.count != e.fileDataDecompressedSize ||
        digest != pck::Md5Hex(pck::Md5Of(streamed.bytes))) {
      std::abort();
    }
  }
  // A sound stream shorter than its data is an entry stored compressed, and expands to them.
  if ((mode & 15) == 1 && stored.size() < payload.size() && (!whole.ok || whole.bytes != payload)) {
    std::abort();
  }
  return 0;
}
