#include "brinvalk/core/async/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// start() leaves the jobs to the helpers and returns; the caller's own
// work goes on until wait(), after which every index has run once.
TEST(SideBySide, StartRunsOnTheHelpersAloneUntilWait) {
  SideBySide pool(2);
  const auto caller = std::this_thread::get_id();
  for (std::size_t count : {0u, 1u, 5u, 300u}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<bool> on_caller = false;
    const std::function<void(std::size_t)> job = [&](std::size_t i) {
      if (std::this_thread::get_id() == caller) on_caller = true;
      runs[i].fetch_add(1);
    };
    pool.start(count, job);
    pool.wait();
    EXPECT_FALSE(on_caller) << count;
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
  }
  // Rounds of both kinds mix on the same helpers.
  std::atomic<int> total = 0;
  pool.run(10, [&](std::size_t) { ++total; });
  const std::function<void(std::size_t)> add = [&](std::size_t) { ++total; };
  pool.start(10, add);
  pool.wait();
  EXPECT_EQ(total.load(), 20);
}

TEST(SideBySide, HelpersForLeaveACoreAndStayInBounds) {
  EXPECT_GE(SideBySide::helpers_for(3), 1u);
  EXPECT_LE(SideBySide::helpers_for(3), 3u);
  EXPECT_EQ(SideBySide::helpers_for(0), 1u);
}

}  // namespace
}  // namespace brinvalk::core::async
