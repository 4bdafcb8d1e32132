/*
 * Follows pictures from PNG to DDS: a PngImage is written as PNG, read back with ReadPng and
 * encoded with EncodeDds, and the resulting bytes are compared with values written out by hand.
 * ColourCases lists the pictures with the pixel format and surface they must give, ExpectHeader
 * checks the 128 bytes in front, and two more tests cover interlacing and pixel data of the wrong
 * size. A failure in the first two tests can therefore come from the reader as well as from the
 * writer.
 */
#include "update/dds_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pck/coding.h"
#include "platform/error.h"
#include "update/png_reader.h"
#include "update/png_test_writer.h"

namespace update {
namespace {

using png_test::PngImage;

// Offsets count from the start of the file, magic included, so the first header field is at 4.
uint32_t U32(const std::string& dds, size_t offset) {
  return pck::DecodeFixed32(reinterpret_cast<const uint8_t*>(dds.data()) + offset);
}

std::vector<uint8_t> Bytes(const std::string& s, size_t from, size_t count) {
  return std::vector<uint8_t>(s.begin() + static_cast<std::ptrdiff_t>(from),
                              s.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The pixel format a case must produce.
struct Format {
  // The numbers are written out again here and not shared with the writer, so a wrong constant
  // there makes a test fail.
  uint32_t flags, bits, r, g, b, a;
};
constexpr Format kL8{0x20000, 8, 0xFF, 0, 0, 0};
constexpr Format kA8L8{0x20001, 16, 0xFF, 0, 0, 0xFF00};
constexpr Format kRgb24{0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0};
constexpr Format kArgb32{0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};

struct ColourCase {
  const char* name;
  PngImage image;
  Format format;
  std::vector<uint8_t> pixels;  // the whole surface
};

// Samples are given one per channel, row after row and in PNG's order (red first), also for depths
// below 8 bits; they are not packed here.
PngImage Image(uint32_t w, uint32_t h, int type, int depth, std::vector<uint16_t> samples) {
  PngImage s;
  s.width = w;
  s.height = h;
  s.colour_type = type;
  s.bit_depth = depth;
  s.samples = std::move(samples);
  return s;
}

// Marks one colour as transparent. The fields of png_color_16 are palette index, red, green, blue
// and grey, so a grey picture uses the last and an RGB picture the middle three.
PngImage WithTrns(PngImage s, png_color_16 colour) {
  s.has_trns_colour = true;
  s.trns_colour = colour;
  return s;
}

// The alpha list may be shorter than the palette; entries beyond its end are opaque. With {0x80}
// only entry 0 is translucent, and entries 1 and 2 give 255.
PngImage WithPalette(PngImage s, std::vector<png_color> palette, std::vector<uint8_t> alpha) {
  s.palette = std::move(palette);
  s.palette_alpha = std::move(alpha);
  return s;
}

// The expected surfaces have blue first, so RGB 1, 2, 3 appears as 3, 2, 1. Low grey depths are
// stretched to the full range: 5 of 15 at 4 bits becomes 5 x 255 / 15 = 85. A transparent colour
// adds an alpha channel that is 0 where the pixel matches and 255 elsewhere. 16-bit pictures are
// expected as 32-bit colour, even the grey ones.
std::vector<ColourCase> ColourCases() {
  const int kGrey = PNG_COLOR_TYPE_GRAY, kGa = PNG_COLOR_TYPE_GRAY_ALPHA, kRgb = PNG_COLOR_TYPE_RGB,
            kRgba = PNG_COLOR_TYPE_RGB_ALPHA, kPal = PNG_COLOR_TYPE_PALETTE;
  const std::vector<png_color> pal = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}};
  return {
      {"grey8",
       Image(3, 2, kGrey, 8, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}),
       kL8,
       {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
      {"grey1", Image(3, 2, kGrey, 1, {0, 1, 1, 0, 1, 0}), kL8, {0, 255, 255, 0, 255, 0}},
      {"grey4", Image(3, 1, kGrey, 4, {0, 5, 15}), kL8, {0, 85, 255}},
      {"grey_alpha8",
       Image(2, 1, kGa, 8, {0x10, 0x80, 0x20, 0xFF}),
       kA8L8,
       {0x10, 0x80, 0x20, 0xFF}},
      {"grey8_trns",
       WithTrns(Image(3, 1, kGrey, 8, {0x10, 0x20, 0x30}), {0, 0, 0, 0, 0x20}),
       kA8L8,
       {0x10, 0xFF, 0x20, 0x00, 0x30, 0xFF}},
      {"rgb8", Image(2, 1, kRgb, 8, {1, 2, 3, 4, 5, 6}), kRgb24, {3, 2, 1, 6, 5, 4}},
      {"rgb8_trns",
       WithTrns(Image(2, 1, kRgb, 8, {1, 2, 3, 4, 5, 6}), {0, 4, 5, 6, 0}),
       kArgb32,
       {3, 2, 1, 255, 6, 5, 4, 0}},
      {"rgba8", Image(2, 1, kRgba, 8, {1, 2, 3, 4, 5, 6, 7, 8}), kArgb32, {3, 2, 1, 4, 7, 6, 5, 8}},
      {"palette8_trns",
       WithPalette(Image(3, 1, kPal, 8, {0, 1, 2}), pal, {0x80}),
       kArgb32,
       {30, 20, 10, 0x80, 60, 50, 40, 255, 90, 80, 70, 255}},
      {"palette2",
       WithPalette(Image(3, 1, kPal, 2, {3, 0, 1}), pal, {}),
       kArgb32,
       {3, 2, 1, 255, 30, 20, 10, 255, 60, 50, 40, 255}},
      // 16-bit samples are scaled with rounding (0x01FF is nearer 2 than 1), not cut.
      {"grey16",
       Image(3, 1, kGrey, 16, {0x0000, 0x01FF, 0xFFFF}),
       kArgb32,
       {0, 0, 0, 255, 2, 2, 2, 255, 255, 255, 255, 255}},
      {"grey_alpha16", Image(1, 1, kGa, 16, {0x0101, 0x8080}), kArgb32, {1, 1, 1, 0x80}},
      {"rgb16", Image(1, 1, kRgb, 16, {0x0101, 0x0202, 0x0303}), kArgb32, {3, 2, 1, 255}},
      {"rgba16", Image(1, 1, kRgba, 16, {0x0101, 0x0202, 0x0303, 0x0404}), kArgb32, {3, 2, 1, 4}},
      {"rgb16_trns",
       WithTrns(Image(2, 1, kRgb, 16, {0x0101, 0x0202, 0x0303, 0x0505, 0x0606, 0x0707}),
                {0, 0x0101, 0x0202, 0x0303, 0}),
       kArgb32,
       {3, 2, 1, 0, 7, 6, 5, 255}},
  };
}

// The 128-byte header: everything but the pixel format is the same for every layout.
void ExpectHeader(const std::string& dds, uint32_t width, uint32_t height, const Format& f) {
  // Rows have no padding: a width of 3 at 8 bits gives a pitch of 3, not 4.
  const uint32_t pitch = width * f.bits / 8;
  // A fatal assertion leaves only this function, so the caller has to ask HasFatalFailure before
  // it goes on.
  ASSERT_EQ(dds.size(), kDdsHeaderSize + size_t{pitch} * height);
  EXPECT_EQ(dds.substr(0, 4), "DDS ");
  EXPECT_EQ(U32(dds, 4), 124u);
  // The sum of 0x1, 0x2, 0x4, 0x8 and 0x1000.
  EXPECT_EQ(U32(dds, 8), 0x100Fu);  // caps, height, width, pitch, pixel format; no mipmap count
  EXPECT_EQ(U32(dds, 12), height);
  EXPECT_EQ(U32(dds, 16), width);
  EXPECT_EQ(U32(dds, 20), pitch);
  // Thirteen fields: the depth, the mipmap count and the eleven reserved ones.
  for (size_t off = 24; off < 76; off += 4) EXPECT_EQ(U32(dds, off), 0u) << "offset " << off;
  EXPECT_EQ(U32(dds, 76), 32u);
  EXPECT_EQ(U32(dds, 80), f.flags);
  EXPECT_EQ(U32(dds, 84), 0u);  // no FourCC
  EXPECT_EQ(U32(dds, 88), f.bits);
  EXPECT_EQ(U32(dds, 92), f.r);
  EXPECT_EQ(U32(dds, 96), f.g);
  EXPECT_EQ(U32(dds, 100), f.b);
  EXPECT_EQ(U32(dds, 104), f.a);
  EXPECT_EQ(U32(dds, 108), 0x1000u);  // a plain texture
  for (size_t off = 112; off < 128; off += 4) EXPECT_EQ(U32(dds, off), 0u) << "offset " << off;
}

TEST(PngToDdsTest, EveryColourTypeKeepsOrWidensItsFormat) {
  for (const ColourCase& c : ColourCases()) {
    SCOPED_TRACE(c.name);
    // The order in which the PNG stores its pixels must not show in the DDS, so both runs share
    // the same expected bytes.
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
      PngImage image = c.image;
      image.interlaced = interlaced;
      const std::string dds = EncodeDds(ReadPng(png_test::WritePng(image)));
      ExpectHeader(dds, image.width, image.height, c.format);
      // Stops here when the size is wrong, since the next line cuts the surface out by offset and
      // a short file would put the range outside the string.
      if (HasFatalFailure()) return;
      EXPECT_EQ(Bytes(dds, kDdsHeaderSize, dds.size() - kDdsHeaderSize), c.pixels);
    }
  }
}

// Adam7 spreads a picture's pixels over seven passes; a picture larger than one 8 x 8 block
// shows whether every pixel lands where it belongs.
TEST(PngToDdsTest, InterlacedPicturesDecodeToTheSamePixels) {
  // These three types stand for pixels of one, three and four bytes.
  for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    SCOPED_TRACE(type);
    // 19 and 11 are not multiples of 8, so the blocks at the right and bottom edges are incomplete
    // and the passes have uneven lengths.
    PngImage image = png_test::Counting(19, 11, type);
    const Picture plain = ReadPng(png_test::WritePng(image));
    image.interlaced = true;
    const Picture interlaced = ReadPng(png_test::WritePng(image));
    // One byte per channel: 209 for grey, 627 for RGB and 836 for RGBA. Being fatal, the check
    // also keeps the index into the pixels below in range.
    ASSERT_EQ(plain.pixels.size(), size_t{19} * 11 * static_cast<size_t>(png_test::Channels(type)));
    EXPECT_EQ(interlaced.pixels, plain.pixels);
    // The last pixel's first stored byte: B of RGB(A), the grey value itself otherwise.
    const size_t n = static_cast<size_t>(png_test::Channels(type));
    const size_t last = plain.pixels.size() - n;
    // The stored pixel starts with blue, the source sample with red, so blue is two samples
    // further on. For RGB, last is 624 and source 626; for grey both are 208.
    const size_t source = type == PNG_COLOR_TYPE_GRAY ? last : last + 2;
    // Compares with the source samples themselves, which catches a mistake that both decodings
    // share.
    EXPECT_EQ(interlaced.pixels[last], image.samples[source]);
  }
}

TEST(PngToDdsTest, PixelsThatDoNotMatchTheSizeAreRefused) {
  Picture p;
  p.width = 4;
  p.height = 2;
  p.layout = PixelLayout::kBgr8;
  // 23 bytes where 4 x 2 x 3 = 24 are needed: a single missing byte must be enough to raise.
  p.pixels.resize(4 * 2 * 3 - 1);
  EXPECT_THROW(EncodeDds(p), platform::Error);
  p.pixels.resize(4 * 2 * 3);
  // The same picture with its last byte in place is accepted, which shows that the size alone
  // caused the error: 128 + 24 = 152 bytes.
  EXPECT_EQ(EncodeDds(p).size(), kDdsHeaderSize + 24);
}

}  // namespace
}  // namespace update
