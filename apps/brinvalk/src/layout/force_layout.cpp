/*
 * Moves graph nodes by simulated forces until they come to rest. A step builds a fresh quadtree
 * over the positions, walks it once per node to sum the repulsion, adds springs and a pull to the
 * origin, and turns the total into a capped movement. Positions, velocities and temperature carry
 * over between steps; the temperature scales the forces and also ends the run. The vectors of
 * LayoutState run parallel, one entry per node, and step relies on that.
 */
#include "layout/force_layout.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace brinvalk::desktop::layout {
namespace {

constexpr int kMaxDepth = 40;
constexpr int kStack = 128;
constexpr int kOpenLimit = 125;
constexpr float kTheta2 = 0.81f;
constexpr float kRepulsion = 260.0f;
constexpr float kMinDist2 = 0.25f;
constexpr float kMinSpring = 0.01f;
constexpr float kStiffness = 0.12f;
constexpr float kGravity = 0.012f;
constexpr float kDamping = 0.82f;
constexpr float kSpeed = 28.0f;
constexpr float kSpeedFloor = 0.15f;
constexpr float kCooling = 0.985f;

struct QuadNode {
  int child[4] = {-1, -1, -1, -1};
  float cx = 0, cy = 0;  // centre of mass
  float x = 0, y = 0;    // cell centre
  float half = 0;
  float mass = 0;
  int body = -1;
  bool has_child() const { return child[0] >= 0 || child[1] >= 0 || child[2] >= 0 || child[3] >= 0; }
};

// Bit 0 is the x side and bit 1 the y side; make_child reads the same bits to place the cell.
int quadrant(const QuadNode& n, Vec2 p) { return (p.x >= n.x ? 1 : 0) + (p.y >= n.y ? 2 : 0); }

int make_child(std::vector<QuadNode>& tree, int parent, int q) {
  QuadNode c;
  // This reference must not be used after push_back, which may move the vector; the parent is
  // therefore indexed again below.
  const QuadNode& n = tree[static_cast<std::size_t>(parent)];
  c.half = n.half * 0.5f;
  c.x = n.x + ((q & 1) ? c.half : -c.half);
  c.y = n.y + ((q & 2) ? c.half : -c.half);
  tree.push_back(c);
  const int id = static_cast<int>(tree.size()) - 1;
  tree[static_cast<std::size_t>(parent)].child[q] = id;
  return id;
}

std::vector<QuadNode> build_tree(const std::vector<Vec2>& pos) {
  float minx = std::numeric_limits<float>::infinity(), maxx = -minx, miny = minx, maxy = -minx;
  for (const auto& p : pos) {
    if (!std::isnan(p.x)) minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    if (!std::isnan(p.y)) miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  }
  // With no usable coordinate the bounds are still infinite and reversed, so they collapse to 0.
  if (!(minx <= maxx)) minx = maxx = 0;
  if (!(miny <= maxy)) miny = maxy = 0;
  std::vector<QuadNode> tree;
  tree.reserve(2 * pos.size() + 4);
  QuadNode root;
  root.x = (minx + maxx) / 2;
  root.y = (miny + maxy) / 2;
  // The margin keeps the points inside the root even when they coincide: a 10 by 4 spread gives a
  // half of 6.
  root.half = std::max(0.5f * std::max(maxx - minx, maxy - miny), 1.0f) + 1;
  tree.push_back(root);
  for (std::size_t j = 0; j < pos.size(); ++j) {
    const Vec2 p = pos[j];
    int node = 0;
    for (int depth = 0;; ++depth) {
      auto* n = &tree[static_cast<std::size_t>(node)];
      // The running mean takes in the new point at each cell on its way down, before the cell is
      // tested or split.
      n->cx = (n->cx * n->mass + p.x) / (n->mass + 1);
      n->cy = (n->cy * n->mass + p.y) / (n->mass + 1);
      n->mass += 1;
      if (n->has_child()) {
        if (depth > kMaxDepth) break;
      } else {
        if (n->body < 0 && n->mass == 1) {
          n->body = static_cast<int>(j);
          break;
        }
        // Points on the same spot would split cells without end. Past the limit they stay merged
        // in this cell's mass and centre.
        if (depth > kMaxDepth) break;
        if (n->body >= 0) {
          const int b = n->body;
          n->body = -1;
          const Vec2 bp = pos[static_cast<std::size_t>(b)];
          const int q = quadrant(*n, bp);
          int c = n->child[q];
          if (c < 0) c = make_child(tree, node, q);
          auto& child = tree[static_cast<std::size_t>(c)];
          child.mass = 1;
          child.cx = bp.x;
          child.cy = bp.y;
          child.body = b;
          // make_child may have moved the vector, so the pointer is taken again.
          n = &tree[static_cast<std::size_t>(node)];
        }
      }
      const int q = quadrant(*n, p);
      int c = n->child[q];
      if (c < 0) c = make_child(tree, node, q);
      node = c;
    }
  }
  return tree;
}

void add_force(Vec2& f, float dx, float dy, float d2, float mass) {
  // The floor bounds the force between nearly coincident points. At distance 10 and mass 1, k is
  // 0.26 and the push 2.6.
  const float r2 = std::max(d2, kMinDist2);
  const float k = mass * kRepulsion / r2 / std::sqrt(r2);
  f.x += dx * k;
  f.y += dy * k;
}

std::vector<Vec2> forces_from(const std::vector<QuadNode>& tree, const std::vector<Vec2>& pos) {
  std::vector<Vec2> forces(pos.size());
  int stack[kStack];
  for (std::size_t j = 0; j < pos.size(); ++j) {
    const Vec2 p = pos[j];
    Vec2 f;
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const QuadNode& n = tree[static_cast<std::size_t>(stack[--top])];
      if (n.mass == 0) continue;
      const float dx = p.x - n.cx, dy = p.y - n.cy, d2 = dx * dx + dy * dy;
      if (!n.has_child()) {
        if (n.body == static_cast<int>(j)) continue;
        add_force(f, dx, dy, d2, n.mass);
        continue;
      }
      const float width = 2 * n.half;
      // True when width / distance is below 0.9: a cell 10 wide is opened at distance 11 (98
      // against 100) and taken as one mass at 12 (117).
      if (d2 * kTheta2 > width * width) {
        add_force(f, dx, dy, d2, n.mass);
        continue;
      }
      // At most 124 entries remain here when a cell is opened, so its four children fit the 128
      // slots.
      if (top + 1 > kOpenLimit) continue;
      for (int c : n.child)
        if (c >= 0 && top < kStack) stack[top++] = c;
    }
    forces[j] = f;
  }
  return forces;
}

float next_unit(std::uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return static_cast<float>(s >> 11) * 0x1p-53f;
}

}  // namespace

std::vector<Vec2> repulsion_forces(const std::vector<Vec2>& positions) {
  if (positions.empty()) return {};
  return forces_from(build_tree(positions), positions);
}

void step(LayoutState& s) {
  const std::size_t n = s.positions.size();
  if (n == 0) return;
  auto forces = repulsion_forces(s.positions);
  for (const auto& [a, b] : s.edges) {
    const Vec2 pa = s.positions[a], pb = s.positions[b];
    const float dx = pb.x - pa.x, dy = pb.y - pa.y;
    const float l = std::max(std::sqrt(dx * dx + dy * dy), kMinSpring);
    // Positive beyond the rest length, pulling the ends together, and negative below it. At length
    // 48 against 38 the pull is 10 * 0.12 = 1.2.
    const float k = (l - s.edge_length) * kStiffness / l;
    // A node with 9 edge ends takes a third of each pull, which steadies hubs.
    const float wa = std::sqrt(std::max(s.weights[a], 1.0f)), wb = std::sqrt(std::max(s.weights[b], 1.0f));
    forces[a].x += dx * k / wa;
    forces[a].y += dy * k / wa;
    forces[b].x -= dx * k / wb;
    forces[b].y -= dy * k / wb;
  }
  const float t = s.temperature;
  // The cap falls from 28 per step at temperature 1 to 4.2 from 0.15 downwards.
  const float vmax = std::max(t, kSpeedFloor) * kSpeed;
  for (std::size_t k = 0; k < n; ++k) {
    Vec2 f = forces[k];
    f.x += s.positions[k].x * -kGravity;
    f.y += s.positions[k].y * -kGravity;
    Vec2& v = s.velocities[k];
    v.x = (v.x + f.x * t) * kDamping;
    v.y = (v.y + f.y * t) * kDamping;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y);
    if (speed > vmax) {
      v.x *= vmax / speed;
      v.y *= vmax / speed;
    }
    s.positions[k].x += v.x;
    s.positions[k].y += v.y;
  }
  s.temperature *= kCooling;
  s.steps += 1;
}

LayoutState initial_state(const std::vector<std::uint32_t>& depths,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>> edges) {
  LayoutState s;
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  s.positions.reserve(depths.size());
  for (std::size_t j = 0; j < depths.size(); ++j) {
    const float u1 = next_unit(seed), u2 = next_unit(seed);
    // Depth 0 lands 40 to 70 from the origin and depth 1 130 to 160, so the rings start apart.
    const float r = static_cast<float>(depths[j]) * 90.0f + 40.0f + 30.0f * u1;
    const float a = 0.001f * static_cast<float>(j) + 6.2831855f * u2;
    s.positions.push_back({r * std::cos(a), r * std::sin(a)});
  }
  s.velocities.assign(depths.size(), Vec2{});
  s.weights.assign(depths.size(), 0.0f);
  for (const auto& [a, b] : edges) {
    s.weights[a] += 1.0f;
    s.weights[b] += 1.0f;
  }
  s.edges = std::move(edges);
  return s;
}

// Starting at 1, cooling by 0.985 drops below 0.01 at step 305.
bool settled(const LayoutState& s) { return s.positions.empty() || s.temperature < 0.01f || s.steps > 900; }

std::uint32_t run_layout_loop(std::atomic<bool>& running, SharedLayout& layout, bool sleep) {
  std::uint32_t passes = 0;
  while (running.load()) {
    {
      std::lock_guard lock(layout.mu);
      step(layout.state);
      step(layout.state);
      ++passes;
      if (settled(layout.state)) running.store(false);
    }
    if (sleep) std::this_thread::sleep_for(std::chrono::milliseconds(6));
  }
  return passes;
}

}  // namespace brinvalk::desktop::layout
