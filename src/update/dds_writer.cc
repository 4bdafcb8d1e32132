/*
 * Builds an uncompressed DDS file from a decoded picture. EncodeDdsHeader checks the pixel data
 * against the picture's size and writes the magic and the header; EncodeDds and SaveDds both start
 * from it, so neither gives out a file whose header and pixels disagree. The pixels follow
 * unchanged, because the masks in the header describe the layout the picture already has.
 */
#include "update/dds_writer.h"

#include <cstdint>

#include "pck/coding.h"
#include "platform/error.h"
#include "platform/file_ops.h"

namespace update {
namespace {

// Header flags: caps, height, width, pitch, pixel format.
constexpr uint32_t kDdsdCaps = 0x1;
constexpr uint32_t kDdsdHeight = 0x2;
constexpr uint32_t kDdsdWidth = 0x4;
constexpr uint32_t kDdsdPitch = 0x8;
constexpr uint32_t kDdsdPixelFormat = 0x1000;
constexpr uint32_t kDdsCapsTexture = 0x1000;

constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;

// The header's size leaves out the four bytes of the magic, hence 124 here against kDdsHeaderSize
// of 128.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

struct PixelFormat {
  // The masks apply to a pixel read as a little-endian number, so 0xFF is the byte that comes
  // first in the file: blue for the colour layouts, luminance for the grey ones.
  uint32_t flags, bits, r, g, b, a;
};

PixelFormat FormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kL8:
      return {kDdpfLuminance, 8, 0xFF, 0, 0, 0};
    case PixelLayout::kA8L8:
      return {kDdpfLuminance | kDdpfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00};
    case PixelLayout::kBgr8:
      return {kDdpfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    case PixelLayout::kBgra8:
      // Leaves the switch for the return below it, so that the function has a value to return on
      // any path.
      break;
  }
  return {kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
}

}  // namespace

std::string EncodeDdsHeader(const Picture& picture) {
  // Worked out in 64 bits, so that a large width does not wrap and slip past the check below.
  const uint64_t pitch =
      uint64_t{picture.width} * static_cast<uint64_t>(BytesPerPixel(picture.layout));
  // The header has 32 bits for the pitch, so a larger one is refused and not cut. A 4 x 2 picture
  // in kBgr8 has a pitch of 12 and must bring exactly 24 bytes.
  if (pitch > UINT32_MAX || pitch * picture.height != picture.pixels.size()) {
    throw platform::Error("DDS: pixel data do not match the picture's size");
  }
  const PixelFormat pf = FormatOf(picture.layout);
  std::string out;
  out.reserve(kDdsHeaderSize);
  // The order of the writes is the file format. After the magic come 7 fields, 11 reserved, 8 of
  // the pixel format and 5 at the end: 31 x 4 = 124 bytes.
  out += "DDS ";
  pck::PutFixed32(&out, kHeaderSize);
  pck::PutFixed32(&out, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPitch | kDdsdPixelFormat);
  pck::PutFixed32(&out, picture.height);
  pck::PutFixed32(&out, picture.width);
  pck::PutFixed32(&out, static_cast<uint32_t>(pitch));
  pck::PutFixed32(&out, 0);                               // depth
  pck::PutFixed32(&out, 0);                               // mipmap count: one surface only
  for (int i = 0; i < 11; ++i) pck::PutFixed32(&out, 0);  // reserved
  pck::PutFixed32(&out, kPixelFormatSize);
  pck::PutFixed32(&out, pf.flags);
  pck::PutFixed32(&out, 0);  // no FourCC: uncompressed
  pck::PutFixed32(&out, pf.bits);
  pck::PutFixed32(&out, pf.r);
  pck::PutFixed32(&out, pf.g);
  pck::PutFixed32(&out, pf.b);
  pck::PutFixed32(&out, pf.a);
  pck::PutFixed32(&out, kDdsCapsTexture);
  for (int i = 0; i < 4; ++i) pck::PutFixed32(&out, 0);  // caps 2 to 4, reserved
  return out;
}

namespace {

std::string_view PixelBytes(const Picture& picture) {
  // The view borrows the picture's memory and is good only while the picture lives and its pixels
  // are not resized.
  return {reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()};
}

}  // namespace

std::string EncodeDds(const Picture& picture) {
  // The header comes first because making it also checks the size; a picture that does not fit
  // raises before its pixels are copied.
  std::string out = EncodeDdsHeader(picture);
  out.append(PixelBytes(picture));
  return out;
}

void SaveDds(std::string_view path, const Picture& picture) {
  // The pixels go to the file as they are: a copy would double an icon's memory.
  platform::WriteFileAtomically(path, {EncodeDdsHeader(picture), PixelBytes(picture)});
}

}  // namespace update
