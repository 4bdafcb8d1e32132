#pragma once

// Module-level state of the archive engine. Each table read sets the values below and the caller
// reads them right after the call. The launcher runs one archive operation at a time, so they are
// plain variables; they must not be used from two threads at once.

#include <cstdint>
#include <optional>
#include <string>

#include "pck/format.h"

namespace pck {

// ---- Set by ReadFileTable --------------------------------------------------------------------

extern uint64_t LastTableOffset;    // table offset found (0 on a failure before it is known)
extern int DuplicateCount;          // stored entries whose name was already present
extern uint64_t WastedBytes;        // data-area bytes covered by no entry
extern uint32_t HeaderArchiveSize;  // recorded size used by the 2.1/2.2 reader; 0 otherwise
extern int EntrySize;               // 272 (2.1/2.2) or 280 (2.3)
extern std::string LastPckError;    // the last failure text; not cleared at the start of a read

// The program-wide table keys (start at KEY_1_DEFAULT / KEY_2_DEFAULT). Changed by re-keying and
// by WritePckTailKeyed. A 2.3 tail's table offset does not follow them (kTableOffsetKey23).
extern uint32_t KEY_1;
extern uint32_t KEY_2;

// ---- Program-wide protection state (set by the update client from the version document) -------

extern bool ProtectionEnabled;                      // records are in force (always, once started)
extern std::optional<ProtectKeyRec> ProtectRec;     // the service's current key record
extern std::optional<ProtectKeyRec> OldProtectRec;  // the previous one, while re-keying
extern std::string ProtectPassword;                 // hashed into new protection trailers
// ProtectLevel (launcher.ini Options/PL) lives in shell::App().ProtectLevel.

// Puts every value above back to its start value (tests, tools).
void ResetEngineState();

}  // namespace pck
