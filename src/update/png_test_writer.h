#pragma once

// Test fixtures: small PNG files written with libpng in any colour type, depth and interlacing.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_test {

struct PngImage {
  uint32_t width = 1;
  uint32_t height = 1;
  int colour_type = PNG_COLOR_TYPE_GRAY;
  int bit_depth = 8;
  bool interlaced = false;
  // One value per channel per pixel, rows top to bottom (the file packs them to its depth).
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;
  std::vector<uint8_t> palette_alpha;  // tRNS of a palette picture
  bool has_trns_colour = false;        // tRNS of a grey or RGB picture
  png_color_16 trns_colour{};
  size_t comment_size = 0;  // a tEXt chunk of this many bytes, to make the file bigger
};

inline int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

namespace detail {

inline void Append(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
inline void Flush(png_structp) {}

// Holds nothing with a destructor: libpng's errors jump back here.
inline bool WriteWith(png_structp png, png_infop info, const PngImage& s, png_bytepp rows,
                      png_textp text) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) {
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  }
  if (!s.palette_alpha.empty()) {
    png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()),
                 nullptr);
  } else if (s.has_trns_colour) {
    png_color_16 c = s.trns_colour;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  if (text) png_set_text(png, info, text, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace detail

// The PNG file for `s`; throws std::runtime_error when libpng refuses it.
inline std::string WritePng(const PngImage& s) {
  const size_t per_row = size_t{s.width} * static_cast<size_t>(Channels(s.colour_type));
  if (s.samples.size() != per_row * s.height) throw std::runtime_error("sample count");
  const size_t row_bytes = (per_row * static_cast<size_t>(s.bit_depth) + 7) / 8;
  std::vector<uint8_t> data(row_bytes * s.height, 0);
  for (uint32_t y = 0; y < s.height; ++y) {
    uint8_t* row = data.data() + row_bytes * y;
    for (size_t i = 0; i < per_row; ++i) {
      const uint16_t v = s.samples[y * per_row + i];
      if (s.bit_depth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else if (s.bit_depth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * static_cast<size_t>(s.bit_depth);
        const int shift = 8 - s.bit_depth - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << shift));
      }
    }
  }
  std::vector<png_bytep> rows(s.height);
  for (uint32_t y = 0; y < s.height; ++y) rows[y] = data.data() + row_bytes * y;

  std::string comment(s.comment_size, 'x');
  char key[] = "Comment";
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key;
  text.text = comment.data();
  text.text_length = comment.size();

  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info) {
    png_set_write_fn(png, &out, detail::Append, detail::Flush);
    ok = detail::WriteWith(png, info, s, rows.data(), s.comment_size ? &text : nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("libpng refused the test picture");
  return out;
}

// A picture of `width` x `height` in `colour_type` at 8 bits whose samples count up from 0.
inline PngImage Counting(uint32_t width, uint32_t height, int colour_type) {
  PngImage s;
  s.width = width;
  s.height = height;
  s.colour_type = colour_type;
  s.samples.resize(size_t{width} * height * static_cast<size_t>(Channels(colour_type)));
  for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = static_cast<uint16_t>(i & 0xFF);
  return s;
}

// Recomputes the CRC of the chunk whose type starts at `type_offset` with `length` data bytes.
inline void FixChunkCrc(std::string& file, size_t type_offset, uint32_t length) {
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + type_offset), 4 + length);
  for (int i = 0; i < 4; ++i) {
    file[type_offset + 4 + length + static_cast<size_t>(i)] =
        static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  }
}

// Sets the width and height in the IHDR of `file` (a valid CRC follows).
inline void PatchDimensions(std::string& file, uint32_t width, uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20.
  for (int i = 0; i < 4; ++i) {
    file[16 + static_cast<size_t>(i)] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
    file[20 + static_cast<size_t>(i)] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
  }
  FixChunkCrc(file, 12, 13);
}

}  // namespace png_test
