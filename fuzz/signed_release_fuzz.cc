// Feeds arbitrary bytes to the reader of signed.ini: splitting off its signatures, reading its
// fields, and the whole check against a version document cut from the input. Nothing may crash,
// fields read are written and read back to the same, and nothing is ever accepted without a
// verifying signature. Seed corpus: fuzz/corpus/signed_release/.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "update/signed_release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto parts = update::SplitSignedRelease(bytes, error)) {
    if (parts->signatures.empty() || parts->signatures.size() % update::kSignatureSize != 0 ||
        parts->signatures.size() > update::kSignatureSize * update::kMaxSignatures ||
        !bytes.starts_with(parts->content)) {
      __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();
  }
  error.clear();
  if (auto release = update::ParseSignedRelease(bytes, error)) {
    std::string again_error;
    if (update::ParseSignedRelease(update::FormatSignedRelease(*release), again_error) != release)
      __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }

  // The first bytes as version.ini, the rest as signed.ini.
  const size_t cut = size == 0 ? 0 : std::min<size_t>(data[0], size);
  update::TrustState trust;
  // An arbitrary key: no signature from the input can be by it.
  trust.keys = {"yx2C3qp8dwUW9I2WWDB2wiXz5It3LLRs9HsZC3hxuJk="};
  trust.required = true;
  trust.now = 1800000000;
  const update::DocumentCheck check =
      update::CheckSignedRelease(bytes.substr(0, cut), bytes.substr(cut), trust);
  if (check.verdict == update::DocumentVerdict::kAccepted) __builtin_trap();
  return 0;
}
