#pragma once

namespace verify {

// The full check (the check button): fetches md5files.list and brings the whole client to it.
// True when the engine went through the whole list and every file is right.
bool CheckButClick();

}  // namespace verify
