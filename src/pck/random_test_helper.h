#pragma once

#include <cstdint>

namespace pck {

// Fixes the seed of the engine's random draws (dummies, padding, random bytes) so that tests can
// repeat a layout; a negative value goes back to seeding from the clock.
void SetRandomSeedForTesting(int64_t seed);

}  // namespace pck
