#pragma once
// The force-directed layout of the visualise screen: a Barnes–Hut step
// (quadtree repulsion, springs along the edges, a pull to the origin,
// damped and speed-limited motion, cooling), the initial placement on rings
// by depth, and the worker loop that steps a shared state until it settles.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brinvalk::desktop::layout {

struct Vec2 {
  float x = 0;
  float y = 0;
};

struct LayoutState {
  std::vector<Vec2> positions;
  std::vector<Vec2> velocities;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // every index below the node count
  std::vector<float> weights;                                   // edge ends per node
  float temperature = 1.0f;
  std::uint32_t steps = 0;
  float edge_length = 38.0f;
};

// One step in place. No nodes: nothing changes.
void step(LayoutState& state);
// The repulsion each node gets from the others through the quadtree (the
// first part of a step), for tests against the exact sum.
std::vector<Vec2> repulsion_forces(const std::vector<Vec2>& positions);

// Rings by depth from a fixed xorshift seed, so a graph always starts (and
// settles) the same way; velocities zero, weights the degrees.
LayoutState initial_state(const std::vector<std::uint32_t>& depths,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>> edges);

// Settled: cooled below 0.01, more than 900 steps, or nothing to move.
bool settled(const LayoutState& state);

struct SharedLayout {
  std::mutex mu;
  LayoutState state;
};

// Two steps under the lock, then 6 ms without it, while `running` holds;
// clears `running` once settled. Returns the passes made.
std::uint32_t run_layout_loop(std::atomic<bool>& running, SharedLayout& layout, bool sleep = true);

}  // namespace brinvalk::desktop::layout
