#include "pck/whole_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "pck/test_archive_builder.h"

namespace pck {
namespace {

// Inflates `stream` with zlib, as every client does; fails unless it is exactly one complete
// zlib stream (nothing after its end).
std::string InflateExactly(const std::string& stream) {
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  zs.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&zs);
  return out;
}

std::string Deflate(const std::string& data, DeflateEffort effort = DeflateEffort::kSmallest) {
  std::string out(WholeDeflateBound(data.size()), '\0');
  const size_t size = DeflateWhole(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                   reinterpret_cast<uint8_t*>(out.data()), out.size(), effort);
  EXPECT_GT(size, 0u);
  out.resize(size);
  return out;
}

// Within 5% of zlib's level 9 (plus a few bytes of framing on tiny inputs): on this
// small-vocabulary text zlib's own default level is 6% larger, a fast level of libdeflate 27%.
TEST(WholeDeflate, GivesOneZlibStreamOfTheOriginalInTheClassOfZlibLevel9) {
  if (!WholeDeflateBuiltIn()) GTEST_SKIP() << "built without a whole-buffer compressor";
  struct Case {
    const char* what;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", pck_test::Compressible(1 << 20)},
      {"repetitive", pck_test::Repetitive(5 << 20)},
      {"incompressible", pck_test::Incompressible(700 << 10)},
      {"mixed", pck_test::Compressible(200 << 10) + pck_test::Incompressible(300 << 10, 3) +
                    pck_test::Repetitive(100 << 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = Deflate(c.data);
    EXPECT_TRUE(InflateExactly(copy) == c.data);
    EXPECT_LE(copy.size(), pck_test::Zlib(c.data, 9).size() * 105 / 100 + 16);
    // The quick effort: the same kind of stream, in the class of zlib's default level.
    const std::string quick = Deflate(c.data, DeflateEffort::kQuick);
    EXPECT_TRUE(InflateExactly(quick) == c.data);
    EXPECT_LE(quick.size(), pck_test::Zlib(c.data, 6).size() * 105 / 100 + 16);
  }
}

TEST(WholeDeflate, TooLittleRoomGivesNothing) {
  if (!WholeDeflateBuiltIn()) GTEST_SKIP() << "built without a whole-buffer compressor";
  const std::string data = pck_test::Incompressible(4096);
  std::string out(100, '\0');
  EXPECT_EQ(DeflateWhole(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                         reinterpret_cast<uint8_t*>(out.data()), out.size()),
            0u);
}

}  // namespace
}  // namespace pck
