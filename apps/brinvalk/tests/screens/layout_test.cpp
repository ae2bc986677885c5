// The force layout's step and worker loop, and the quadtree against the
// exact pairwise sum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "layout/force_layout.hpp"

namespace brinvalk::desktop::layout {
namespace {

// Velocities and weights get one entry per position. There are no edges, so a test that wants a
// spring adds its own.
LayoutState two_nodes(Vec2 a, Vec2 b) {
  LayoutState s;
  s.positions = {a, b};
  s.velocities.assign(2, {});
  s.weights.assign(2, 0);
  return s;
}

// The push is 260 / r², so 260 / 100 = 2.6 at distance 10. The signs show each node driven away
// from the other.
TEST(ForceLayout, TwoNodesTenApartPushWith2_6) {
  const auto f = repulsion_forces({{-5, 0}, {5, 0}});
  EXPECT_NEAR(f[0].x, -2.6f, 1e-5);
  EXPECT_NEAR(f[1].x, 2.6f, 1e-5);
  EXPECT_NEAR(f[0].y, 0.0f, 1e-6);
}

// With dx and dy both 0 the push has no direction, so it must come out as zero and not as NaN from
// a division by zero distance.
TEST(ForceLayout, CoincidentNodesDoNotRepelEachOther) {
  auto s = two_nodes({3, 3}, {3, 3});
  const auto f = repulsion_forces(s.positions);
  EXPECT_EQ(f[0].x, 0.0f);
  EXPECT_EQ(f[1].y, 0.0f);
  step(s);  // only the pull to the origin moves them, together
  EXPECT_EQ(s.positions[0].x, s.positions[1].x);
  EXPECT_LT(s.positions[0].x, 3.0f);
}

TEST(ForceLayout, ASpringAtRestLengthAddsNothingAndSpeedIsLimited) {
  // The nodes are 38 apart, the edge length checked further down. Repulsion and the pull to the
  // origin are the same in both copies, so a difference could only come from the spring.
  auto s = two_nodes({-19, 0}, {19, 0});
  s.edges = {{0, 1}};
  auto free = s;
  free.edges.clear();
  step(s);
  step(free);
  EXPECT_NEAR(s.positions[0].x, free.positions[0].x, 1e-5);
  // At 0.2 apart the repulsion is far above the limit, so the stored velocity shows the limit
  // itself: 4.2 at temperature 0.1.
  auto fast = two_nodes({-0.1f, 0}, {0.1f, 0});
  fast.temperature = 0.1f;
  step(fast);
  EXPECT_NEAR(std::hypot(fast.velocities[0].x, fast.velocities[0].y), 4.2f, 1e-4);
}

TEST(ForceLayout, CoolsAndCountsAndLeavesAnEmptyStateAlone) {
  auto s = two_nodes({-5, 0}, {5, 0});
  for (int i = 0; i < 100; ++i) step(s);
  EXPECT_NEAR(s.temperature, std::pow(0.985f, 100.0f), 1e-4);  // about 0.22
  EXPECT_EQ(s.steps, 100u);
  LayoutState empty;
  step(empty);
  // An empty state neither cools nor counts, yet settled() holds for it at the full starting
  // temperature.
  EXPECT_EQ(empty.temperature, 1.0f);
  EXPECT_EQ(empty.steps, 0u);
  EXPECT_TRUE(settled(empty));  // so no worker waits for it
}

TEST(ForceLayout, BarnesHutAgreesWithTheExactSumWithinTenPercent) {
  // The fixed seed repeats the same 50 nodes on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-300, 300);
  std::vector<Vec2> pos(50);
  for (auto& p : pos) p = {d(rng), d(rng)};
  const auto approx = repulsion_forces(pos);
  // Net forces near zero make a per-node ratio meaningless, so each node's
  // error is measured against the forces acting on it, and all together
  // against the exact field.
  double err2 = 0, exact2 = 0;
  for (std::size_t i = 0; i < pos.size(); ++i) {
    Vec2 exact;
    float acting = 0;
    for (std::size_t j = 0; j < pos.size(); ++j) {
      if (i == j) continue;
      const float dx = pos[i].x - pos[j].x, dy = pos[i].y - pos[j].y;
      // The floor on r² keeps the divisor above zero for nodes that nearly coincide, with r never
      // below 0.5.
      const float r2 = std::max(dx * dx + dy * dy, 0.25f);
      exact.x += dx * 260 / r2 / std::sqrt(r2);
      exact.y += dy * 260 / r2 / std::sqrt(r2);
      // Adds magnitudes without direction, so opposite pushes don't cancel. Two pushes of 1 from
      // either side give an exact force of 0 but acting 2, which allows an error of 0.2.
      acting += 260 / r2;
    }
    const float err = std::hypot(approx[i].x - exact.x, approx[i].y - exact.y);
    EXPECT_LE(err, 0.1f * acting) << i;
    err2 += err * err;
    exact2 += exact.x * exact.x + exact.y * exact.y;
  }
  EXPECT_LE(std::sqrt(err2 / exact2), 0.1);
}

// The second call has the same depths but no edges, so equal positions show that the start depends
// on neither the edges nor a changing seed.
TEST(ForceLayout, InitialRingsByDepthAndTheSameStartEveryLoad) {
  const auto a = initial_state({0, 1, 0}, {{0, 1}, {1, 1}});
  const auto b = initial_state({0, 1, 0}, {});
  EXPECT_EQ(a.positions[0].x, b.positions[0].x);
  const float r0 = std::hypot(a.positions[0].x, a.positions[0].y), r1 = std::hypot(a.positions[1].x, a.positions[1].y);
  EXPECT_GE(r0, 40.0f);
  EXPECT_LE(r0, 70.0f);
  EXPECT_GE(r1, 130.0f);
  EXPECT_LE(r1, 160.0f);
  // Edge {0, 1} adds 1 to both its ends and {1, 1} adds 2 to node 1, giving 1, 3 and 0.
  EXPECT_EQ(a.weights, (std::vector<float>{1, 3, 0}));  // a self-edge counts twice
  EXPECT_EQ(a.temperature, 1.0f);
  EXPECT_EQ(a.edge_length, 38.0f);
}

TEST(LayoutLoop, StopsAfter451PassesWhenItNeverCools) {
  SharedLayout layout;
  layout.state = two_nodes({-5, 0}, {5, 0});
  layout.state.temperature = 1e30f;  // cools by 0.985 a step: never below 0.01 in 900 steps
  std::atomic<bool> running = true;
  // A pass makes two steps. After 450 passes the count is 900, which is not yet over the limit, so
  // one more pass runs and ends at 902. The loop then clears the running flag itself.
  EXPECT_EQ(run_layout_loop(running, layout, false), 451u);
  EXPECT_EQ(layout.state.steps, 902u);
  EXPECT_FALSE(running.load());
}

TEST(LayoutLoop, ACoolStateStillGetsTwoStepsAndAClearedFlagNone) {
  SharedLayout layout;
  layout.state = two_nodes({-5, 0}, {5, 0});
  layout.state.temperature = 0.005f;
  std::atomic<bool> running = true;
  // The temperature is already under 0.01, but it is tested only after a pass has made its steps,
  // so one pass still runs.
  EXPECT_EQ(run_layout_loop(running, layout, false), 1u);
  EXPECT_EQ(layout.state.steps, 2u);
  running = false;
  // The flag is read before the first pass, so nothing is stepped.
  EXPECT_EQ(run_layout_loop(running, layout, false), 0u);
}

}  // namespace
}  // namespace brinvalk::desktop::layout
