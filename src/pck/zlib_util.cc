/*
 * Wraps zlib streams. Inflater keeps one stream for input that arrives in pieces: Reset, then
 * SetInput and Inflate in turn until *ended is set. InflateAll opens a stream of its own per call
 * and reports bad data by returning false, while DeflateAll borrows a per-thread Deflater and
 * throws platform::Error on failure.
 */
#include "pck/zlib_util.h"

#include <memory>

#include "platform/error.h"

namespace pck {

Inflater::Inflater() {
  if (inflateInit(&zs_) != Z_OK) throw platform::Error("Decompress error: cannot initialise zlib");
}

Inflater::~Inflater() { inflateEnd(&zs_); }

// Keeps the stream's allocated memory but drops the pointer to the previous input, which its owner
// may since have freed.
void Inflater::Reset() {
  inflateReset(&zs_);
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
}

void Inflater::SetInput(const uint8_t* data, size_t size) {
  zs_.next_in = const_cast<Bytef*>(data);
  zs_.avail_in = static_cast<uInt>(size);
}

size_t Inflater::Inflate(uint8_t* out, size_t size, bool* ended) {
  *ended = false;
  zs_.next_out = out;
  zs_.avail_out = static_cast<uInt>(size);
  int ret = inflate(&zs_, Z_NO_FLUSH);
  size_t produced = size - zs_.avail_out;
  if (ret == Z_STREAM_END) {
    *ended = true;
  } else if (ret == Z_BUF_ERROR) {
    // No progress possible: out of input or output; the caller decides.
  } else if (ret != Z_OK) {
    // Z_NEED_DICT lands here too, and zlib may leave msg null, hence the fallback text.
    throw platform::Error(std::string("Decompress error: ") + (zs_.msg ? zs_.msg : "invalid data"));
  }
  return produced;
}

bool InflateAll(std::string_view input, std::string* out, size_t max_output) {
  out->clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  uint8_t buffer[16384];
  bool ok = false;
  for (;;) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    int ret = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof buffer - zs.avail_out;
    // Checked before appending, so out never exceeds the limit: with max_output 20000, a first
    // full buffer of 16384 is kept, and a second would make 32768 and fails, leaving 16384 bytes
    // in out.
    if (out->size() + produced > max_output) break;
    out->append(reinterpret_cast<char*>(buffer), produced);
    if (ret == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (ret != Z_OK) break;  // invalid data, or truncated (Z_BUF_ERROR)
  }
  inflateEnd(&zs);
  return ok;
}

namespace {
// One deflate stream per thread and level, reset between inputs: setting one up allocates about
// 256 KiB, which would cost more than compressing a table record.
class Deflater {
 public:
  explicit Deflater(int level) : level_(level) {
    if (deflateInit(&zs_, level) != Z_OK) throw platform::Error("Compress error");
  }
  ~Deflater() { deflateEnd(&zs_); }
  int level() const { return level_; }
  std::string Run(std::string_view input) {
    deflateReset(&zs_);
    // deflateBound covers the worst case, so a single Z_FINISH call must end the stream; any other
    // result is an error.
    std::string out(deflateBound(&zs_, static_cast<uLong>(input.size())), '\0');
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs_.avail_in = static_cast<uInt>(input.size());
    zs_.next_out = reinterpret_cast<Bytef*>(out.data());
    zs_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) throw platform::Error("Compress error");
    out.resize(out.size() - zs_.avail_out);
    return out;
  }

 private:
  z_stream zs_{};
  int level_;
};
}  // namespace

std::string DeflateAll(std::string_view input, int level) {
  thread_local std::unique_ptr<Deflater> deflater;
  // A change of level replaces this thread's stream, so alternating levels pay for the set-up each
  // time.
  if (!deflater || deflater->level() != level) deflater = std::make_unique<Deflater>(level);
  return deflater->Run(input);
}

}  // namespace pck
