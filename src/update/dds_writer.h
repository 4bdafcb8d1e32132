#pragma once

// Writing a decoded picture as a DDS texture: the "DDS " magic, the 124-byte header and one
// uncompressed surface in the picture's own layout (no mipmaps). Rows follow each other without
// padding (pitch = width x bytes per pixel).
//
// Pixel formats by layout (flags, bits, R/G/B/A masks):
//   kL8    luminance 0x20000,         8, 0xFF / 0 / 0 / 0
//   kA8L8  luminance + alpha 0x20001, 16, 0xFF / 0 / 0 / 0xFF00
//   kBgr8  RGB 0x40,                  24, 0xFF0000 / 0xFF00 / 0xFF / 0
//   kBgra8 RGB + alpha 0x41,          32, 0xFF0000 / 0xFF00 / 0xFF / 0xFF000000

#include <cstddef>
#include <string>
#include <string_view>

#include "update/png_reader.h"

namespace update {

inline constexpr size_t kDdsHeaderSize = 128;  // magic and header

// The whole DDS file. Raises platform::Error when the pixels do not match the dimensions.
std::string EncodeDds(const Picture& picture);

// The magic and header that go before the picture's pixels; raises as EncodeDds does.
std::string EncodeDdsHeader(const Picture& picture);

// Writes the DDS file of `picture` to `path` (program path), replacing the file whole, with no
// copy of the pixels in memory. Raises platform::Error.
void SaveDds(std::string_view path, const Picture& picture);

}  // namespace update
