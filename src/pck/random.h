#pragma once

// The engine's pseudo-random draws (dummy entries, padding, protection bytes). Seeded from the
// clock unless a test fixed the seed (SetRandomSeedForTesting in random_test_helper.h).

#include <cstdint>
#include <string>

namespace pck {

// Re-seeds from the clock (or the test seed), as each table write does before its draws.
void SeedRandom();
// A number from 0 to `limit` - 1.
uint32_t RandomBelow(uint32_t limit);
// `n` bytes, each from 0 to 254.
std::string RandomBytes(size_t n);

}  // namespace pck
