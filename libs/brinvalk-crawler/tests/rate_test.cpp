#include <gtest/gtest.h>

#include "engine/state.hpp"

using brinvalk::crawler::engine::next_rate;

TEST(ProgressRate, SmoothsAndDecaysToZero) {
  EXPECT_EQ(next_rate(0, 0, 0.25), 0.0);    // first tick, nothing stored yet
  EXPECT_EQ(next_rate(0, 10, 0.25), 40.0);  // the first sample is taken as it is
  EXPECT_EQ(next_rate(40, 20, 0.25), 60.0);
  double rate = 40;
  std::vector<double> seen;
  for (int i = 0; i < 10; ++i) seen.push_back(rate = next_rate(rate, 0, 0.25));
  EXPECT_EQ(seen, (std::vector<double>{20, 10, 5, 2.5, 1.25, 0.625, 0.3125, 0.15625, 0.078125, 0}));
  EXPECT_EQ(next_rate(0, 1, 0.0), 1e6);  // the span never goes below a microsecond
}
