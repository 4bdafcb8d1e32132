#include "update/png_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "testing/temp_dir.h"
#include "update/png_test_writer.h"

namespace update {
namespace {

std::string SmallRgba() {
  return png_test::WritePng(png_test::Counting(5, 4, PNG_COLOR_TYPE_RGBA));
}

// What a refused picture says.
std::string ErrorOf(const std::string& bytes) {
  try {
    ReadPng(bytes);
  } catch (const platform::Error& e) {
    return e.what();
  }
  return "";
}

TEST(PngReaderTest, InputThatIsNoPngIsRefused) {
  std::string bad_ihdr_crc = SmallRgba();
  bad_ihdr_crc[29] ^= 0x01;  // the first byte of the header chunk's CRC
  std::string bad_depth = SmallRgba();
  bad_depth[24] = 7;  // a depth that PNG does not have
  png_test::FixChunkCrc(bad_depth, 12, 13);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", std::string(200, 'a')},
      {"signature only", SmallRgba().substr(0, 8)},
      {"signature and half a header", SmallRgba().substr(0, 20)},
      {"header crc", bad_ihdr_crc},
      {"bit depth", bad_depth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ErrorOf(c.bytes);
    EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << error;
    EXPECT_GT(error.size(), 5u);
  }
}

// Pixels are all in once the image data end, so only a cut before that is an error.
TEST(PngReaderTest, TruncatedFileFailsUntilTheImageDataAreComplete) {
  const std::string whole = SmallRgba();
  const size_t iend = whole.rfind("IEND") - 4;  // where the end chunk's length starts
  const Picture full = ReadPng(whole);
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    if (n < iend) {
      EXPECT_THROW(ReadPng(whole.substr(0, n)), platform::Error);
    } else {
      EXPECT_EQ(ReadPng(whole.substr(0, n)).pixels, full.pixels);
    }
  }
}

// Any single corrupted byte gives either an error or a whole picture, never a crash or a picture
// whose pixels do not fill its size.
TEST(PngReaderTest, CorruptedBytesGiveAnErrorOrAConsistentPicture) {
  const std::string whole = png_test::WritePng(png_test::Counting(9, 9, PNG_COLOR_TYPE_RGB));
  int refused = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string bytes = whole;
      bytes[i] = static_cast<char>(bytes[i] ^ flip);
      try {
        const Picture p = ReadPng(bytes);
        EXPECT_EQ(p.pixels.size(),
                  size_t{p.width} * p.height * static_cast<size_t>(BytesPerPixel(p.layout)));
      } catch (const platform::Error&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(PngReaderTest, SizeLimits) {
  const auto grey_row = [](uint32_t width) {
    png_test::PngImage s;
    s.width = width;
    s.samples.assign(width, 7);
    return png_test::WritePng(s);
  };
  const Picture widest = ReadPng(grey_row(kMaxPictureSide));
  EXPECT_EQ(widest.width, kMaxPictureSide);
  EXPECT_EQ(widest.pixels.size(), kMaxPictureSide);
  const std::string too_wide = ErrorOf(grey_row(kMaxPictureSide + 1));
  EXPECT_NE(too_wide.find("4097 x 1 is larger than the largest picture taken, 4096 x 4096"),
            std::string::npos)
      << too_wide;
  png_test::PngImage column;
  column.width = 1;
  column.height = kMaxPictureSide + 1;
  column.samples.assign(column.height, 7);
  EXPECT_NE(ErrorOf(png_test::WritePng(column)).find("larger than"), std::string::npos);

  // A small file whose header claims a huge picture is refused before its memory is taken.
  std::string liar = SmallRgba();
  png_test::PatchDimensions(liar, 4000, 4000);
  EXPECT_NE(ErrorOf(liar).find("more than the file's data can hold"), std::string::npos);
}

TEST(PngReaderTest, ReadsFromAFileAndReportsAMissingOne) {
  testing_util::TempDir dir;
  dir.WriteFile("a.png", SmallRgba());
  const Picture p = ReadPngFile(dir.ProgramDir() + "a.png");
  EXPECT_EQ(p.pixels, ReadPng(SmallRgba()).pixels);
  EXPECT_EQ(p.width, 5u);
  EXPECT_EQ(p.height, 4u);
  EXPECT_THROW(ReadPngFile(dir.ProgramDir() + "missing.png"), platform::Error);
}

}  // namespace
}  // namespace update
