#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>
#include <mutex>

#include "platform/error.h"

namespace platform {
namespace {

// Windows' code page 936 table; ICU keeps it under this name.
constexpr const char* kCp936Name = "windows-936-2000";

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Unicode to bytes: whatever has no mapping (including the characters ICU would silently drop)
// becomes one "?" per UTF-16 code unit, which is what Windows writes.
void ToBytesCallback(const void*, UConverterFromUnicodeArgs* args, const UChar* code_units,
                     int32_t length, UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // close, reset, clone
  *err = U_ZERO_ERROR;
  for (int32_t i = 0; i < length; ++i) {
    (void)code_units;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
  }
}

// Bytes to Unicode: an invalid or unmapped sequence becomes one U+003F for the sequence.
void ToUnicodeCallback(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar q = u'?';
  ucnv_cbToUWriteUChars(args, &q, 1, 0, err);
}

Converter OpenCp936(bool to_bytes) {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(kCp936Name, &status));
  if (U_FAILURE(status))
    throw Error(std::string("Code page 936 converter unavailable: ") + u_errorName(status));
  if (to_bytes) {
    ucnv_setFromUCallBack(conv.get(), ToBytesCallback, nullptr, nullptr, nullptr, &status);
    // Fallback mappings would turn characters into look-alikes; Windows writes "?" for them.
    ucnv_setFallback(conv.get(), false);
  } else {
    ucnv_setToUCallBack(conv.get(), ToUnicodeCallback, nullptr, nullptr, nullptr, &status);
  }
  return conv;
}

// Characters that ICU's table maps to nothing (skips) but that Windows writes as "?".
bool DroppedByTable(char16_t c) {
  // The table leaves these out of the output entirely; test each unit and substitute.
  return c == 0x00AD || c == 0x200B || c == 0xFEFF || (c >= 0x200C && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F);
}

// Converters are per thread: opening one per call costs more than most conversions.
UConverter* Cp936Decoder() {
  thread_local Converter conv = OpenCp936(false);
  return conv.get();
}

UConverter* Cp936Encoder() {
  thread_local Converter conv = OpenCp936(true);
  return conv.get();
}

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  UConverter* conv = Cp936Decoder();
  std::u16string out;
  out.resize(bytes.size() * 2 + 2);
  // Convert in pieces so that a lead byte followed by a byte that is not a valid trail byte is
  // consumed as a pair (Windows swallows the pair into one "?", ICU would keep the second byte).
  size_t i = 0;
  size_t o = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out[o++] = b;
      ++i;
      continue;
    }
    size_t len = 1;
    if (b >= 0x81 && b <= 0xFE) {
      if (i + 1 >= bytes.size()) {
        out[o++] = u'?';  // lead byte at the very end
        ++i;
        continue;
      }
      len = 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    UChar buf[4];
    ucnv_reset(conv);
    int32_t n = ucnv_toUChars(conv, buf, 4, bytes.data() + i, static_cast<int32_t>(len), &status);
    if (U_FAILURE(status) || n != 1) {
      out[o++] = u'?';
    } else {
      out[o++] = static_cast<char16_t>(buf[0]);
    }
    i += len;
  }
  out.resize(o);
  return Utf16ToUtf8(out);
}

std::string Utf8ToCp936(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::u16string units = Utf8ToUtf16(text);
  UConverter* conv = Cp936Encoder();
  std::string out;
  out.reserve(units.size() * 2);
  // Runs of ordinary characters go through the converter at once; characters the table would
  // drop are written as "?" here.
  size_t start = 0;
  auto flush = [&](size_t end) {
    if (end <= start) return;
    UErrorCode status = U_ZERO_ERROR;
    std::string buf((end - start) * 4 + 4, '\0');
    ucnv_reset(conv);
    int32_t n = ucnv_fromUChars(conv, buf.data(), static_cast<int32_t>(buf.size()),
                                reinterpret_cast<const UChar*>(units.data() + start),
                                static_cast<int32_t>(end - start), &status);
    if (U_FAILURE(status))
      throw Error(std::string("Code page 936 conversion failed: ") + u_errorName(status));
    out.append(buf.data(), static_cast<size_t>(n));
  };
  for (size_t i = 0; i < units.size(); ++i) {
    if (DroppedByTable(units[i])) {
      flush(i);
      out += '?';
      start = i + 1;
    }
  }
  flush(units.size());
  return out;
}

std::string LowerCase(std::string_view text) {
  // Names are nearly always ASCII: those are lowered here, without a round trip through UTF-16.
  if (IsAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                        static_cast<size_t>(s.length()));
}

std::string Utf16ToUtf8(std::u16string_view text) {
  icu::UnicodeString s(reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  icu::UnicodeString ua =
      icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub =
      icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace platform
