#pragma once

#include "pck/format.h"

namespace publish {

// A new key record of `level` (0 to pck::kMaxProtectLevel) from the system's random source: the
// table keys and the offset key below pck::kRandomKeyLimit and above 0 (so that Level + Key1
// cannot overflow the list key's sum), from level 4 on a TailSize of 280 to 535 bytes (each
// archive's tail grows by the excess), and the spare byte 0. The record passes
// ProtectKeyRec::Problem. Raises platform::Error when no random bytes can be had.
pck::ProtectKeyRec NewProtectKey(int level);

}  // namespace publish
