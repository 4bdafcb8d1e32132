/*
 * Draws numbers and bytes from one process-wide std::mt19937, which has no lock of its own. Until
 * SeedRandom first runs, the sequence is the fixed one of seed 12345.
 */
#include "pck/random.h"

#include <atomic>
#include <chrono>
#include <random>

#include "pck/random_test_helper.h"

namespace pck {

namespace {
std::atomic<int64_t> g_test_seed{-1};
std::mt19937& Generator() {
  static std::mt19937 gen(12345);
  return gen;
}
}  // namespace

void SetRandomSeedForTesting(int64_t seed) { g_test_seed = seed; }

void SeedRandom() {
  int64_t seed = g_test_seed.load();
  if (seed < 0) {
    seed = std::chrono::steady_clock::now().time_since_epoch().count() ^
           std::chrono::system_clock::now().time_since_epoch().count();
  }
  // Folds the high half into the low one; a test seed below 2^32 passes through unchanged.
  Generator().seed(static_cast<uint32_t>(seed ^ (seed >> 32)));
}

uint32_t RandomBelow(uint32_t limit) {
  // Without this, `limit - 1` would wrap to 4294967295.
  if (limit == 0) return 0;
  return std::uniform_int_distribution<uint32_t>(0, limit - 1)(Generator());
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(RandomBelow(255));
  return out;
}

}  // namespace pck
