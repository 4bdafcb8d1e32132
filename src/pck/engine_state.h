#pragma once

// Module-level state of the archive engine, gathered in one visible structure. Each table read
// through ReadFileTable sets the read values below and the caller reads them right after the
// call; the *With forms of the engine take what they need as arguments and leave this state
// alone. The launcher runs one archive operation at a time, so this is a plain struct without
// locks: it must not be used from two threads at once.

#include <cstdint>
#include <optional>
#include <string>

#include "pck/format.h"

namespace pck {

struct EngineState {
  // ---- Set by ReadFileTable ------------------------------------------------------------------

  uint64_t LastTableOffset = 0;    // table offset found (0 on a failure before it is known)
  int DuplicateCount = 0;          // stored entries whose name was already present
  uint64_t WastedBytes = 0;        // data-area bytes covered by no entry
  uint32_t HeaderArchiveSize = 0;  // recorded size used by the 2.1/2.2 reader; 0 otherwise
  int EntrySize = kEntrySize22;    // 272 (2.1/2.2) or 280 (2.3)
  std::string LastPckError;        // the last failure text; not cleared at the start of a read

  // The program-wide table keys. Changed by re-keying and by WritePckTailKeyed. A 2.3 tail's
  // table offset does not follow them (kTableOffsetKey23).
  uint32_t KEY_1 = KEY_1_DEFAULT;
  uint32_t KEY_2 = KEY_2_DEFAULT;

  // ---- Program-wide protection state (set by the update client from the version document) -----

  bool ProtectionEnabled = false;              // records are in force (always, once started)
  std::optional<ProtectKeyRec> ProtectRec;     // the service's current key record
  std::optional<ProtectKeyRec> OldProtectRec;  // the previous one, while re-keying
  std::string ProtectPassword;                 // hashed into new protection trailers
  // ProtectLevel (launcher.ini Options/PL) is the shell's; the engine gets it in EngineOptions.
};

// The engine's one state.
EngineState& Engine();

// Puts every value of Engine() back to its start value (tests, tools).
void ResetEngineState();

// One "name=value" line per field of Engine(), in declaration order: numbers in decimal, keys in
// hexadecimal, optional records as "absent" or "present" with their fields. Tests compare it
// before and after a case to see what the case left behind. The protection password appears only
// as its MD5.
std::string DescribeEngineState();

}  // namespace pck
