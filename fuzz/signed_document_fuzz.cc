// Feeds arbitrary bytes to the readers of the signed update documents: the list index, the
// Expires time and the version document check with a signature file cut from the input. Nothing
// may crash, an accepted index survives being written and read again, a time read back formats
// to the same text, and nothing is ever accepted without a verifying signature.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "update/list_file.h"
#include "update/signed_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto index = update::ParseListIndex(bytes, error)) {
    std::string again_error;
    if (update::ParseListIndex(update::FormatListIndex(*index), again_error) != index)
      __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  if (auto t = update::ParseUtcTime(bytes)) {
    if (update::FormatUtcTime(*t) != bytes) __builtin_trap();
  }

  // The first bytes as a signature file, the rest as the document.
  const size_t cut = size == 0 ? 0 : data[0] % 130;
  const std::string signature = bytes.substr(0, std::min(cut, bytes.size()));
  const std::string document = bytes.substr(signature.size());
  update::TrustState trust;
  // An arbitrary key: no signature from the input can be by it.
  trust.keys = {"yx2C3qp8dwUW9I2WWDB2wiXz5It3LLRs9HsZC3hxuJk="};
  trust.required = size % 2 == 0;
  trust.now = 1800000000;
  const update::DocumentCheck check = update::CheckVersionDocument(document, signature, trust);
  if (check.verdict == update::DocumentVerdict::kAccepted) __builtin_trap();
  update::DocumentDigest(update::SplitListLines(document));
  return 0;
}
