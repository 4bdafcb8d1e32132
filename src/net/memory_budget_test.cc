#include "net/memory_budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace net {
namespace {

TEST(MemoryBudget, TryAddCountsOnlyWhatFits) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.TryAdd(60));
  EXPECT_FALSE(budget.TryAdd(41));
  EXPECT_EQ(budget.Held(), 60u);
  EXPECT_TRUE(budget.Fits(40));
  EXPECT_FALSE(budget.Fits(41));
  EXPECT_TRUE(budget.TryAdd(40));
  EXPECT_FALSE(budget.Fits(1));
  budget.Release(100);
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(MemoryBudget, AnAnnouncedBodyIsCountedEvenBeyondTheLimit) {
  MemoryBudget budget(100);
  budget.Add(150);
  EXPECT_EQ(budget.Held(), 150u);
  EXPECT_FALSE(budget.TryAdd(1));
}

// Threads racing for the last bytes never take more than the limit between them.
TEST(MemoryBudget, RacingTryAddsStayWithinTheLimit) {
  MemoryBudget budget(1500);
  std::vector<int> taken(4, 0);
  std::vector<std::thread> threads;
  for (int& count : taken) {
    threads.emplace_back([&budget, &count] {
      for (int i = 0; i < 1000; ++i) count += budget.TryAdd(1) ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(budget.Held(), 1500u);
  EXPECT_EQ(taken[0] + taken[1] + taken[2] + taken[3], 1500);
}

TEST(HeldBytes, ItsBytesLeaveTheCountOnceWhateverBecomesOfIt) {
  MemoryBudget budget(1000);
  {
    budget.Add(100);
    HeldBytes held(budget, 100);
    held.Keep(150);  // never grows
    EXPECT_EQ(budget.Held(), 100u);
    held.Keep(30);  // the body shrank
    EXPECT_EQ(budget.Held(), 30u);
    EXPECT_EQ(held.bytes(), 30u);
  }
  EXPECT_EQ(budget.Held(), 0u);

  budget.Add(200);
  HeldBytes first(budget, 200);
  HeldBytes second(std::move(first));  // handed on, not counted twice nor let go
  EXPECT_EQ(budget.Held(), 200u);
  { HeldBytes gone(std::move(first)); }
  EXPECT_EQ(budget.Held(), 200u);

  budget.Add(50);
  HeldBytes other(budget, 50);
  second = std::move(other);  // what it held before goes
  EXPECT_EQ(budget.Held(), 50u);
  second = HeldBytes();
  EXPECT_EQ(budget.Held(), 0u);
  HeldBytes empty;
  empty.Keep(0);
}

}  // namespace
}  // namespace net
