#include "new_protect_key.h"

#include <openssl/rand.h>

#include <cstdint>

#include "platform/error.h"

namespace publish {
namespace {

// Tails longer than the 280 bytes every archive has cost each archive this much at most.
constexpr uint32_t kTailSpread = 256;

uint32_t RandomBelow(uint32_t bound) {
  // Rejection keeps the draw even over [0, bound).
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
      throw platform::Error("The system gives no random bytes for a new key");
    }
    if (v < limit) return v % bound;
  }
}

}  // namespace

pck::ProtectKeyRec NewProtectKey(int level) {
  if (level < 0 || level > pck::kMaxProtectLevel) {
    throw platform::Error("A protection level is 0 to " + std::to_string(pck::kMaxProtectLevel));
  }
  pck::ProtectKeyRec key;
  key.Level = uint8_t(level);
  key.Key1 = 1 + RandomBelow(pck::kRandomKeyLimit - 1);
  key.Key2 = 1 + RandomBelow(pck::kRandomKeyLimit - 1);
  key.OffsetKey = 1 + RandomBelow(pck::kRandomKeyLimit - 1);
  key.TailSize = level >= 4 ? uint16_t(pck::kTailSize22 + RandomBelow(kTailSpread)) : 0;
  key.spare = 0;
  if (!key.Problem().empty()) throw platform::Error("New key record refused: " + key.Problem());
  return key;
}

}  // namespace publish
