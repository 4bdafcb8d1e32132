#pragma once

namespace verify {

// Test knob: how many threads hash ahead of the check engine (0: none; negative: one per
// processor, the default). Reset by ResetCheckState.
void SetHashAheadWorkers(int workers);

}  // namespace verify
