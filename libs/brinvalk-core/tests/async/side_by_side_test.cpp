#include "brinvalk/core/async/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace brinvalk::core::async {
namespace {

// Every index runs once per round, across rounds of any size, and the
// helpers are the same threads from one round to the next.
TEST(SideBySide, RunsEachIndexOncePerRoundOnTheSameHelpers) {
  SideBySide pool(3);
  std::set<std::thread::id> threads;
  std::mutex mu;
  for (std::size_t count : {0u, 1u, 2u, 7u, 500u, 3u, 2000u}) {
    std::vector<std::atomic<int>> runs(count);
    pool.run(count, [&](std::size_t i) {
      runs[i].fetch_add(1);
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
  }
  EXPECT_LE(threads.size(), 4u);  // the caller and three helpers at most
}

TEST(SideBySide, HelpersForLeaveACoreAndStayInBounds) {
  EXPECT_GE(SideBySide::helpers_for(3), 1u);
  EXPECT_LE(SideBySide::helpers_for(3), 3u);
  EXPECT_EQ(SideBySide::helpers_for(0), 1u);
}

}  // namespace
}  // namespace brinvalk::core::async
