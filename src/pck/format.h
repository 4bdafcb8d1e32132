#pragma once

// Constants and records of the PCK archive format (versions 2.1 to 2.3) and of the ".fileTable"
// side file. The byte layout is drawn in doc/pck_format.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pck {

// ---- Constants fixed by the game engine's format --------------------------------------------

inline constexpr uint32_t SAFE_TAG_1 = 0x4DCA23EF;  // first word of the safe header
inline constexpr uint32_t SAFE_TAG_2 = 0x56A089B7;  // third word of the 32-bit safe header
inline constexpr uint32_t GUARD_1 = 0xFDFDFEEE;     // first word of the tail
inline constexpr uint32_t GUARD_2 = 0xF00DBEEF;     // guard word after the sign area
// Default table keys: the start values of the program-wide KEY_1 / KEY_2 (engine_state.h).
inline constexpr uint32_t KEY_1_DEFAULT = 0xF2819058;
inline constexpr uint32_t KEY_2_DEFAULT = 0xA5C22361;
// The key of a 2.3 tail's table offset: always the default KEY_1, whatever the session did to the
// program-wide KEY_1, so that a 2.3 table reads in every session.
inline constexpr uint32_t kTableOffsetKey23 = KEY_1_DEFAULT;
// Logical offset where the data continue in the .pkx file: 256 bytes short of 2 GiB.
inline constexpr int64_t PKX_BOUNDARY = 0x7FFFFF00;
// Version of the archives this program creates.
inline constexpr uint32_t DEFAULT_VERSION = 0x00020002;

inline constexpr uint32_t VERSION_2_1 = 0x00020001;
inline constexpr uint32_t VERSION_2_2 = 0x00020002;
inline constexpr uint32_t VERSION_2_3 = 0x00020003;

// Sign text of the tail (37 bytes, no terminator).
inline constexpr std::array<uint8_t, 37> SIGN_TEXT = {
    0x41, 0x6E, 0x67, 0x65, 0x6C, 0x69, 0x63, 0x61, 0x20, 0x46, 0x69, 0x6C, 0x65,
    0x20, 0x50, 0x61, 0x63, 0x6B, 0x61, 0x67, 0x65, 0x2C, 0x20, 0x50, 0x65, 0x72,
    0x66, 0x65, 0x63, 0x74, 0x20, 0x57, 0x6F, 0x72, 0x6C, 0x64, 0x2E};
// Bytes 4 to 20 of SIGN_TEXT, which the 2.3 reader looks for in the sign area.
inline constexpr std::array<uint8_t, 17> SIGN_MARK = {0x6C, 0x69, 0x63, 0x61, 0x20, 0x46,
                                                      0x69, 0x6C, 0x65, 0x20, 0x50, 0x61,
                                                      0x63, 0x6B, 0x61, 0x67, 0x65};

inline constexpr int kEntrySize22 = 272;  // unpacked table record, versions 2.1 and 2.2
inline constexpr int kEntrySize23 = 280;  // unpacked table record, version 2.3
inline constexpr int kPathSize = 260;     // the path field (fcharname)

inline constexpr int kSafeHeaderSize = 12;
inline constexpr int kTailSize22 = 280;      // unprotected 2.1/2.2 tail
inline constexpr int kTailSize23Read = 288;  // 2.3 tail as read
inline constexpr int kSignAreaSize = 256;    // 2.1/2.2 sign area
inline constexpr int kSignAreaSize23 = 252;  // 2.3 sign area
inline constexpr int kProtectTrailerSize = 630;
inline constexpr int kEmptyArchiveSize = kSafeHeaderSize + kTailSize22;  // 292

// Padding after a protected tail: kPaddingMin + a random number below kPaddingSpread bytes.
inline constexpr int kPaddingMin = 8135;
inline constexpr int kPaddingSpread = 2158;

// The highest protection level a key record may carry.
inline constexpr int kMaxProtectLevel = 6;

// Random keys and values of protected archives stay below this.
inline constexpr uint32_t kRandomKeyLimit = 0x7FFFFFFE;

// Our choices for the side file's two masks (low 32 bits of the table offset, recorded size).
inline constexpr uint32_t kSideFileMask1 = 0x5A3C96E1;
inline constexpr uint32_t kSideFileMask2 = 0x2F81D46B;
inline constexpr int kSideFileHeaderSize = 20;

// ---- Records ---------------------------------------------------------------------------------

// The safe header of versions 2.1/2.2 (12 bytes at offset 0).
struct SAFEFILEHEADER {
  uint32_t tag1 = 0;
  uint32_t offset = 0;  // recorded size
  uint32_t tag2 = 0;

  void EncodeTo(uint8_t* dst) const;  // kSafeHeaderSize bytes
  static SAFEFILEHEADER DecodeFrom(const uint8_t* src);
};

// The safe header of version 2.3 (12 bytes at offset 0, 64-bit recorded size).
struct SAFEFILEHEADER1 {
  uint32_t tag1 = 0;
  uint64_t offset = 0;

  void EncodeTo(uint8_t* dst) const;
  static SAFEFILEHEADER1 DecodeFrom(const uint8_t* src);
};

// The protection key record, 16 bytes packed (the published form, after decoding).
struct ProtectKeyRec {
  uint8_t Level = 0;  // 0 to 6
  uint32_t Key1 = 0;  // table keys (Level >= 2)
  uint32_t Key2 = 0;
  uint32_t OffsetKey = 0;  // key of the table offset in the tail (Level >= 5)
  uint16_t TailSize = 0;   // length of the tail (Level >= 4)
  uint8_t spare = 0;       // not used by the engine

  static constexpr int kSize = 16;
  void EncodeTo(uint8_t* dst) const;  // kSize bytes, record byte order
  static ProtectKeyRec DecodeFrom(const uint8_t* src);
  // From / to 32 hexadecimal digits in record byte order (Level first); nothing on bad text.
  static std::optional<ProtectKeyRec> FromHex(std::string_view hex);
  std::string ToHex() const;
  // Why the engine cannot work with this record, or empty when it can. Refused: a Level above
  // kMaxProtectLevel, and a Level of 4 or more with a TailSize below the 280 bytes the writer
  // always puts down (the reader would then look for the tail where it is not). Every record
  // that comes from outside is checked with this before it is used.
  std::string Problem() const;

  friend bool operator==(const ProtectKeyRec&, const ProtectKeyRec&) = default;
};

using fcharname = std::array<char, kPathSize>;

// One in-memory table entry (one per distinct file name).
struct fileTableEntry {
  fcharname filePath{};  // code page 936 as stored, NUL-padded, slashes turned into backslashes
  uint64_t fileDataOffset = 0;
  uint32_t fileDataDecompressedSize = 0;
  uint32_t fileDataCompressedSize = 0;  // equal to the size (or more) when stored raw
  std::string fileName;  // dictionary key: UTF-8 of filePath, lower-cased (set by the reader)

  // The stored path bytes up to the first NUL (code page 936).
  std::string_view PathBytes() const;
  // The path as UTF-8 (backslashes, case as stored).
  std::string PathUtf8() const;
  // True when the data are a zlib stream (stored shorter than the file).
  bool IsCompressed() const { return fileDataCompressedSize < fileDataDecompressedSize; }
  // Number of data bytes the entry occupies in the archive.
  uint32_t StoredLength() const {
    return IsCompressed() ? fileDataCompressedSize : fileDataDecompressedSize;
  }
};

// The unpacked record layouts. Decoding takes the first kEntrySize22/23 bytes of `src`.
struct fileTableEntry_22 {
  static constexpr int kSize = kEntrySize22;
  static void EncodeTo(const fileTableEntry& e, uint8_t* dst);  // raises if offset >= 4 GiB
  static fileTableEntry DecodeFrom(const uint8_t* src);
};
struct fileTableEntry_23 {
  static constexpr int kSize = kEntrySize23;
  // Writes filePath, unk = 0, the 64-bit offset and both sizes (the form the 2.3 reader reads).
  static void EncodeTo(const fileTableEntry& e, uint8_t* dst);
  static fileTableEntry DecodeFrom(const uint8_t* src);
};

// An archive's entries, in table order.
using atableentry = std::vector<fileTableEntry>;
// Lower-cased UTF-8 name -> index into the entry array.
using NameDictionary = std::unordered_map<std::string, int32_t>;
// The protection trailer bytes (kProtectTrailerSize, or empty).
using TrailerBytes = std::vector<uint8_t>;

// ---- Archive operation progress --------------------------------------------------------------

enum class TPCKStatus { stNone, stReadEntries, stReadFiles, stWriteFiles, stWriteEntries, stDone };

struct PckProgr {
  TPCKStatus status = TPCKStatus::stNone;
  uint32_t files = 0;
  uint32_t files_progr = 0;
  uint32_t entries = 0;
  uint32_t entries_progr = 0;
  std::string curfile;  // UTF-8
};

// The unpacked entry size of a version: 280 for 2.3 and later, 272 otherwise.
inline int EntrySizeFor(uint32_t version) {
  return version >= VERSION_2_3 ? kEntrySize23 : kEntrySize22;
}

}  // namespace pck
