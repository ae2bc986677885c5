#include <gtest/gtest.h>

#include "engine/state.hpp"

using brinvalk::crawler::engine::next_rate;
using brinvalk::crawler::engine::next_tick_due;
using brinvalk::crawler::engine::SteadyClock;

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

// A tick that fires late is followed a full period later: two ticks right
// after one another would measure the rate over a moment (a spike or a halving).
TEST(ProgressRate, ALateTickCausesNoBurst) {
  using std::chrono::milliseconds;
  const SteadyClock::time_point due{milliseconds(1000)};
  const milliseconds period(250);
  struct Case {
    milliseconds late, next_after_due;
  };
  for (const Case& c : {Case{milliseconds(0), milliseconds(250)}, Case{milliseconds(100), milliseconds(350)},
                        Case{milliseconds(600), milliseconds(850)}})
    EXPECT_EQ(next_tick_due(due, due + c.late, period), due + c.next_after_due) << c.late.count() << " ms late";
}
