// Feeds arbitrary bytes to the PNG reader as a downloaded guild icon picture. A picture it accepts
// must fill its size exactly and become a DDS file of the header and that many pixel bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "update/dds_writer.h"
#include "update/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  update::Picture picture;
  try {
    picture = update::ReadPng(bytes);
  } catch (const platform::Error&) {
    return 0;  // refused with a reason: the expected outcome for most inputs
  }
  if (picture.width == 0 || picture.height == 0 || picture.width > update::kMaxPictureSide ||
      picture.height > update::kMaxPictureSide) {
    __builtin_trap();
  }
  const size_t surface = size_t{picture.width} * picture.height *
                         static_cast<size_t>(update::BytesPerPixel(picture.layout));
  if (picture.pixels.size() != surface) __builtin_trap();
  const std::string dds = update::EncodeDds(picture);
  if (dds.size() != update::kDdsHeaderSize + surface || dds.compare(0, 4, "DDS ") != 0) {
    __builtin_trap();
  }
  return 0;
}
