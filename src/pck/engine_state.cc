/*
 * Holds the archive engine's shared variables and their start values, which the reset assigns
 * again one by one.
 */
#include "pck/engine_state.h"

namespace pck {

// DefragPCK gives up without copying when this is 0 after its table read.
uint64_t LastTableOffset = 0;
int DuplicateCount = 0;
uint64_t WastedBytes = 0;
uint32_t HeaderArchiveSize = 0;
int EntrySize = kEntrySize22;
std::string LastPckError;
uint32_t KEY_1 = KEY_1_DEFAULT;
uint32_t KEY_2 = KEY_2_DEFAULT;

bool ProtectionEnabled = false;
std::optional<ProtectKeyRec> ProtectRec;
std::optional<ProtectKeyRec> OldProtectRec;
std::string ProtectPassword;

// Start values are written out twice, so a change to one above must be repeated here.
void ResetEngineState() {
  LastTableOffset = 0;
  DuplicateCount = 0;
  WastedBytes = 0;
  HeaderArchiveSize = 0;
  EntrySize = kEntrySize22;
  LastPckError.clear();
  KEY_1 = KEY_1_DEFAULT;
  KEY_2 = KEY_2_DEFAULT;
  ProtectionEnabled = false;
  ProtectRec.reset();
  OldProtectRec.reset();
  ProtectPassword.clear();
}

}  // namespace pck
