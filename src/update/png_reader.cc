#include "update/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/file_stream.h"

namespace update {
namespace {

// libpng reports errors by longjmp. Every function below that calls into libpng sets its own jump
// point and holds nothing with a destructor, so a jump never skips C++ clean-up; the objects that
// need clean-up live in ReadPngFrom, which never calls libpng directly.

// What the callbacks share with ReadPngFrom (trivial, so longjmp may cross it).
struct ReadState {
  void* source = nullptr;
  // Copies up to `count` bytes; never raises. Fewer than asked means the input ended.
  size_t (*read)(void* source, uint8_t* buffer, size_t count) = nullptr;
  char error[160] = {};
  char warning[160] = {};  // the last one: it often names the reason of the error that follows
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  if (state) std::snprintf(state->error, sizeof state->error, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  if (state) std::snprintf(state->warning, sizeof state->warning, "%s", message ? message : "");
}

void OnRead(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->read(state->source, data, length) != length) png_error(png, "unexpected end of data");
}

// The header as read, before any transform.
struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int channels = 0;
  bool has_trns = false;
};

bool ReadHeader(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  h->bit_depth = png_get_bit_depth(png, info);
  h->colour_type = png_get_color_type(png, info);
  h->channels = png_get_channels(png, info);
  h->has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return true;
}

PixelLayout LayoutFor(const Header& h) {
  if (h.bit_depth == 16 || h.colour_type == PNG_COLOR_TYPE_PALETTE) return PixelLayout::kBgra8;
  switch (h.colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return h.has_trns ? PixelLayout::kA8L8 : PixelLayout::kL8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return PixelLayout::kA8L8;
    case PNG_COLOR_TYPE_RGB:
      return h.has_trns ? PixelLayout::kBgra8 : PixelLayout::kBgr8;
    default:
      return PixelLayout::kBgra8;
  }
}

// Sets the transforms that turn the picture into `layout`; the decoded row length goes to
// `rowbytes`.
bool SetTransforms(png_structp png, png_infop info, const Header& h, PixelLayout layout,
                   size_t* rowbytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (h.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (h.colour_type == PNG_COLOR_TYPE_GRAY && h.bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (h.has_trns) png_set_tRNS_to_alpha(png);
  if (h.bit_depth == 16) png_set_scale_16(png);
  if (layout == PixelLayout::kBgra8) {
    if (!(h.colour_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(h.colour_type & PNG_COLOR_MASK_ALPHA) && !h.has_trns) {
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  if (layout == PixelLayout::kBgr8 || layout == PixelLayout::kBgra8) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *rowbytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The trailing chunks are not read: every pixel is in by now, and what follows cannot change it.
  png_read_image(png, rows);
  return true;
}

// Ancillary chunks that decoding never uses; skipping them keeps libpng from parsing (and
// inflating) them at all.
constexpr png_byte kIgnoredChunks[] = {
    'b', 'K', 'G', 'D', '\0', 'c', 'H', 'R', 'M', '\0', 'e', 'X', 'I', 'f', '\0',
    'g', 'A', 'M', 'A', '\0', 'h', 'I', 'S', 'T', '\0', 'i', 'C', 'C', 'P', '\0',
    'i', 'T', 'X', 't', '\0', 'o', 'F', 'F', 's', '\0', 'p', 'C', 'A', 'L', '\0',
    'p', 'H', 'Y', 's', '\0', 's', 'B', 'I', 'T', '\0', 's', 'C', 'A', 'L', '\0',
    's', 'P', 'L', 'T', '\0', 's', 'R', 'G', 'B', '\0', 's', 'T', 'E', 'R', '\0',
    't', 'E', 'X', 't', '\0', 't', 'I', 'M', 'E', '\0', 'z', 'T', 'X', 't', '\0'};

// Owns libpng's read structures.
class PngReadStruct {
 public:
  explicit PngReadStruct(ReadState* state) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      Destroy();
      throw platform::Error("PNG: cannot set up the decoder");
    }
  }
  ~PngReadStruct() { Destroy(); }
  PngReadStruct(const PngReadStruct&) = delete;
  PngReadStruct& operator=(const PngReadStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  void Destroy() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    png_ = nullptr;
    info_ = nullptr;
  }
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

[[noreturn]] void Fail(const ReadState& state, const char* fallback) {
  std::string text = std::string("PNG: ") + (state.error[0] ? state.error : fallback);
  if (state.warning[0]) text += std::string(" (") + state.warning + ")";
  throw platform::Error(text);
}

// The largest output of deflate per input byte (a 258-byte match coded in two bits, 4 x 258),
// and some room for headers.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;

Picture ReadPngFrom(ReadState& state, uint64_t input_size) {
  PngReadStruct s(&state);
  png_set_read_fn(s.png(), &state, OnRead);
  png_set_keep_unknown_chunks(s.png(), PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              static_cast<int>(sizeof kIgnoredChunks / 5));

  Header h;
  if (!ReadHeader(s.png(), s.info(), &h)) Fail(state, "unreadable header");
  const std::string size = std::to_string(h.width) + " x " + std::to_string(h.height);
  if (h.width > kMaxPictureSide || h.height > kMaxPictureSide) {
    const std::string limit = std::to_string(kMaxPictureSide);
    throw platform::Error("PNG: " + size + " is larger than the largest picture taken, " + limit +
                          " x " + limit);
  }
  // Pixel data that the file's compressed bytes could not possibly hold: refused before the
  // picture's memory is taken, so a tiny file cannot ask for a gigabyte.
  const uint64_t packed_bytes =
      uint64_t{h.width} * h.height * static_cast<uint64_t>(h.channels * h.bit_depth) / 8;
  if (packed_bytes > input_size * kMaxInflateRatio + kInflateSlack) {
    throw platform::Error("PNG: " + size + " is more than the file's data can hold");
  }

  Picture picture;
  picture.width = h.width;
  picture.height = h.height;
  picture.layout = LayoutFor(h);
  size_t rowbytes = 0;
  if (!SetTransforms(s.png(), s.info(), h, picture.layout, &rowbytes)) {
    Fail(state, "unsupported picture format");
  }
  const size_t stride = size_t{h.width} * static_cast<size_t>(BytesPerPixel(picture.layout));
  if (rowbytes != stride) throw platform::Error("PNG: unexpected decoded row length");

  picture.pixels.resize(stride * h.height);
  std::vector<png_bytep> rows(h.height);
  for (uint32_t y = 0; y < h.height; ++y) rows[y] = picture.pixels.data() + stride * y;
  if (!ReadRows(s.png(), rows.data())) Fail(state, "unreadable pixel data");
  return picture;
}

struct MemorySource {
  std::string_view bytes;
  size_t position = 0;
};

size_t ReadMemory(void* source, uint8_t* buffer, size_t count) {
  auto* m = static_cast<MemorySource*>(source);
  const size_t n = std::min(count, m->bytes.size() - m->position);
  std::memcpy(buffer, m->bytes.data() + m->position, n);
  m->position += n;
  return n;
}

size_t ReadFileSource(void* source, uint8_t* buffer, size_t count) {
  try {
    const int64_t n =
        static_cast<platform::FileStream*>(source)->Read(buffer, static_cast<int64_t>(count));
    return n > 0 ? static_cast<size_t>(n) : 0;
  } catch (const std::exception&) {
    return 0;  // reported by the caller as the end of the data
  }
}

}  // namespace

int BytesPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kL8:
      return 1;
    case PixelLayout::kA8L8:
      return 2;
    case PixelLayout::kBgr8:
      return 3;
    case PixelLayout::kBgra8:
      return 4;
  }
  return 4;
}

Picture ReadPng(std::string_view bytes) {
  MemorySource m{bytes};
  ReadState state;
  state.source = &m;
  state.read = ReadMemory;
  return ReadPngFrom(state, bytes.size());
}

Picture ReadPngFile(std::string_view path) {
  auto file = platform::FileStream::Open(path, platform::OpenMode::kReadShared);
  const int64_t size = file->Size();
  ReadState state;
  state.source = file.get();
  state.read = ReadFileSource;
  return ReadPngFrom(state, size > 0 ? static_cast<uint64_t>(size) : 0);
}

}  // namespace update
