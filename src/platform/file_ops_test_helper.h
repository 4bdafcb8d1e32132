#pragma once

// Test seam of the file operations in file_ops.h (for tests only).

#include <cstdint>

namespace platform {

// After `operations` more successful RenameReplace, RenameNoReplace or DeleteFile calls, every
// such call fails (false, nothing changed) until the countdown is reset with a negative value.
// Process-wide. With nothing else done after the failure, the files stand as a kill at that
// point would leave them.
void SetFileOperationFailureCountdown(int64_t operations);

// For the implementations: true when the seam says this rename or delete must fail.
bool InjectedOperationFailure();
// For the implementations: true when the write seam (SetWriteFailureCountdown in file_stream.h)
// says this write must fail.
bool InjectedWriteFailure();

}  // namespace platform
