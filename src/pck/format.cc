/*
 * Converts the archive's fixed-size records between structs and their exact bytes, field by field,
 * so compiler padding never reaches a file. Each EncodeTo and its DecodeFrom share the same
 * hand-written offsets and must change together. No lengths are passed, so the caller's buffer
 * must hold the whole record. Decoding accepts whatever values it finds; for key records, Problem
 * is the separate check to run before use.
 */
#include "pck/format.h"

#include <algorithm>
#include <cstring>

#include "pck/coding.h"
#include "platform/error.h"
#include "platform/text.h"

namespace pck {

void SAFEFILEHEADER::EncodeTo(uint8_t* dst) const {
  EncodeFixed32(dst, tag1);
  EncodeFixed32(dst + 4, offset);
  EncodeFixed32(dst + 8, tag2);
}

SAFEFILEHEADER SAFEFILEHEADER::DecodeFrom(const uint8_t* src) {
  SAFEFILEHEADER h;
  h.tag1 = DecodeFixed32(src);
  h.offset = DecodeFixed32(src + 4);
  h.tag2 = DecodeFixed32(src + 8);
  return h;
}

// The 64-bit offset fills bytes 4 to 11, the space SAFEFILEHEADER splits between offset and tag2,
// so both headers take 12 bytes.
void SAFEFILEHEADER1::EncodeTo(uint8_t* dst) const {
  EncodeFixed32(dst, tag1);
  EncodeFixed64(dst + 4, offset);
}

SAFEFILEHEADER1 SAFEFILEHEADER1::DecodeFrom(const uint8_t* src) {
  SAFEFILEHEADER1 h;
  h.tag1 = DecodeFixed32(src);
  h.offset = DecodeFixed64(src + 4);
  return h;
}

// Packed as 1 + 4 + 4 + 4 + 2 + 1 = 16 bytes; Key1 starts at odd offset 1, so copying the struct
// in one piece would not give this layout.
void ProtectKeyRec::EncodeTo(uint8_t* dst) const {
  dst[0] = Level;
  EncodeFixed32(dst + 1, Key1);
  EncodeFixed32(dst + 5, Key2);
  EncodeFixed32(dst + 9, OffsetKey);
  EncodeFixed16(dst + 13, TailSize);
  dst[15] = spare;
}

ProtectKeyRec ProtectKeyRec::DecodeFrom(const uint8_t* src) {
  ProtectKeyRec r;
  r.Level = src[0];
  r.Key1 = DecodeFixed32(src + 1);
  r.Key2 = DecodeFixed32(src + 5);
  r.OffsetKey = DecodeFixed32(src + 9);
  r.TailSize = DecodeFixed16(src + 13);
  r.spare = src[15];
  return r;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Needs exactly 32 digits of either case; a prefix, a space or a separator makes it return
// nothing.
std::optional<ProtectKeyRec> ProtectKeyRec::FromHex(std::string_view hex) {
  if (hex.size() != 2 * kSize) return std::nullopt;
  uint8_t bytes[kSize];
  for (int i = 0; i < kSize; ++i) {
    int hi = HexValue(hex[2 * i]);
    int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "1F" gives 1 * 16 + 15 = 31.
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return DecodeFrom(bytes);
}

std::string ProtectKeyRec::ToHex() const {
  static const char kDigits[] = "0123456789ABCDEF";
  uint8_t bytes[kSize];
  EncodeTo(bytes);
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// TailSize counts only from Level 4 up: Level 3 with TailSize 0 passes, Level 4 with 279 is
// refused and with 280 passes.
std::string ProtectKeyRec::Problem() const {
  if (Level > kMaxProtectLevel) {
    return "the key record's Level is " + std::to_string(Level) + ", at most " +
           std::to_string(kMaxProtectLevel) + " is allowed";
  }
  if (Level >= 4 && TailSize < kTailSize22) {
    return "the key record's TailSize is " + std::to_string(TailSize) + ", a record of Level " +
           std::to_string(Level) + " needs at least " + std::to_string(kTailSize22);
  }
  return {};
}

// A path filling all 260 bytes has no NUL and is returned whole. The view points into this entry
// and must not outlive it.
std::string_view fileTableEntry::PathBytes() const {
  const char* end = std::find(filePath.begin(), filePath.end(), '\0');
  return std::string_view(filePath.data(), static_cast<size_t>(end - filePath.begin()));
}

std::string fileTableEntry::PathUtf8() const { return platform::Cp936ToUtf8(PathBytes()); }

void fileTableEntry_22::EncodeTo(const fileTableEntry& e, uint8_t* dst) {
  // Checked before the first write, so a refused entry leaves dst untouched.
  if (e.fileDataOffset > UINT32_MAX) {
    throw platform::Error("File data offset " + std::to_string(e.fileDataOffset) +
                          " does not fit a version 2.2 table");
  }
  std::memcpy(dst, e.filePath.data(), kPathSize);
  EncodeFixed32(dst + 260, static_cast<uint32_t>(e.fileDataOffset));
  EncodeFixed32(dst + 264, e.fileDataDecompressedSize);
  EncodeFixed32(dst + 268, e.fileDataCompressedSize);
}

// fileName stays empty here, since the record holds only the path.
fileTableEntry fileTableEntry_22::DecodeFrom(const uint8_t* src) {
  fileTableEntry e;
  std::memcpy(e.filePath.data(), src, kPathSize);
  e.fileDataOffset = DecodeFixed32(src + 260);
  e.fileDataDecompressedSize = DecodeFixed32(src + 264);
  e.fileDataCompressedSize = DecodeFixed32(src + 268);
  return e;
}

void fileTableEntry_23::EncodeTo(const fileTableEntry& e, uint8_t* dst) {
  std::memcpy(dst, e.filePath.data(), kPathSize);
  EncodeFixed32(dst + 260, 0);  // unk
  EncodeFixed64(dst + 264, e.fileDataOffset);
  EncodeFixed32(dst + 272, e.fileDataDecompressedSize);
  EncodeFixed32(dst + 276, e.fileDataCompressedSize);
}

fileTableEntry fileTableEntry_23::DecodeFrom(const uint8_t* src) {
  fileTableEntry e;
  std::memcpy(e.filePath.data(), src, kPathSize);
  // Bytes 260 to 263 are skipped, so a nonzero value there is lost on re-encoding.
  e.fileDataOffset = DecodeFixed64(src + 264);
  e.fileDataDecompressedSize = DecodeFixed32(src + 272);
  e.fileDataCompressedSize = DecodeFixed32(src + 276);
  return e;
}

}  // namespace pck
