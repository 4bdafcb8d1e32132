#include "net/rate_limiter.h"

#include <gtest/gtest.h>

namespace net {
namespace {

constexpr uint64_t kPiece = 64 * 1024;

TEST(RateLimiter, WithoutARateEveryPieceMovesAndNothingWaits) {
  RateLimiter limiter(0, kPiece, 1000);
  EXPECT_FALSE(limiter.Limited());
  limiter.Consume(uint64_t{1} << 40);
  EXPECT_EQ(limiter.Clamp(kPiece), kPiece);
  EXPECT_EQ(limiter.WaitMs(20), 20);
}

TEST(RateLimiter, StartsEmptyAndLetsAPieceMoveOnceTimeHasEarnedAByte) {
  RateLimiter limiter(1000, 100, 5000);
  EXPECT_EQ(limiter.Clamp(10), 0u);
  EXPECT_EQ(limiter.WaitMs(20), 1);
  limiter.Refill(5001);  // one byte earned
  // A piece is taken whole: the bucket lends what it lacks.
  EXPECT_EQ(limiter.Clamp(kPiece), kPiece);
  EXPECT_EQ(limiter.WaitMs(20), 20);
}

TEST(RateLimiter, AnOverdrawnBucketHoldsEveryPieceUntilTheDebtIsRepaid) {
  RateLimiter limiter(1000, 100, 0);
  limiter.Refill(100);   // 100 bytes
  limiter.Consume(500);  // 400 owed: 400 ms at 1000 B/s
  EXPECT_EQ(limiter.Clamp(1), 0u);
  EXPECT_EQ(limiter.WaitMs(10000), 401);
  EXPECT_EQ(limiter.WaitMs(20), 20);
  limiter.Refill(500);  // repaid to exactly nothing
  EXPECT_EQ(limiter.Clamp(1), 0u);
  limiter.Refill(501);
  EXPECT_EQ(limiter.Clamp(7), 7u);
}

TEST(RateLimiter, AQuietSpellEarnsAShortBurstOnly) {
  struct Case {
    uint64_t rate, min_burst, burst;
  };
  // An eighth of a second's worth, never less than one piece.
  for (const Case& c :
       {Case{8'000'000, kPiece, 1'000'000}, Case{80'000, kPiece, kPiece}, Case{1000, 100, 125}}) {
    SCOPED_TRACE(c.rate);
    RateLimiter limiter(c.rate, c.min_burst, 0);
    limiter.Refill(3'600'000);  // an hour without a transfer
    limiter.Consume(c.burst - 1);
    EXPECT_EQ(limiter.Clamp(1), 1u);
    limiter.Consume(1);
    EXPECT_EQ(limiter.Clamp(1), 0u);
  }
}

}  // namespace
}  // namespace net
