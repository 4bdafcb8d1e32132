#pragma once

// Reading a PNG picture (from the network: every input is untrusted) into one of the few pixel
// layouts that a DDS texture holds without conversion.
//
// Layouts by PNG colour type:
//   grey 1/2/4/8 bit                      -> kL8    (lower depths expanded to 8 bits)
//   grey + alpha 8 bit, grey 8 bit + tRNS -> kA8L8  (bytes L, A)
//   RGB 8 bit                             -> kBgr8  (bytes B, G, R)
//   RGBA 8 bit, RGB 8 bit + tRNS          -> kBgra8 (bytes B, G, R, A)
//   palette (any depth), any 16-bit type  -> kBgra8 (alpha 255 where the picture has none;
//                                            16-bit samples scaled to 8 bits)
// Palette and 16-bit pictures have no uncompressed DDS form that readers agree on, so they
// become the one layout every reader takes.

#include <cstdint>
#include <string_view>
#include <vector>

namespace update {

enum class PixelLayout { kL8, kA8L8, kBgr8, kBgra8 };

// Bytes per pixel of a layout (1, 2, 3 or 4).
int BytesPerPixel(PixelLayout layout);

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::kBgra8;
  std::vector<uint8_t> pixels;  // rows top to bottom, width * BytesPerPixel bytes each, no padding
};

// Either side above this is refused before any pixel memory is allocated: a picture then costs
// at most 64 MiB (4096 x 4096 x 4 bytes).
inline constexpr uint32_t kMaxPictureSide = 4096;

// Decodes a whole PNG file held in memory. Raises platform::Error ("PNG: " + reason) on anything
// that is not a complete, readable PNG within the size limits.
Picture ReadPng(std::string_view bytes);

// The same, reading the file at `path` (program path) as it decodes. Raises platform::Error also
// when the file cannot be opened.
Picture ReadPngFile(std::string_view path);

}  // namespace update
