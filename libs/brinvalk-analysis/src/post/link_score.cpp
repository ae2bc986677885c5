/*
 * Scores the nodes of a directed graph by damped power iteration, and separately maps raw scores
 * onto a logarithmic scale from 0 to 100. The overloads taking pairs drop self links, out-of-range
 * ends and duplicates, lay the edges out by source and pass them on to the overload that iterates.
 * That last one does not check its input: offsets needs nodes + 1 entries and the targets must be
 * below nodes.
 */
#include "brinvalk/analysis/post/link_score.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pair_sort.hpp"

namespace brinvalk::analysis::linkscore {

std::vector<double> compute_link_scores(std::size_t nodes, const std::vector<NodePair>& edges,
                                        std::size_t max_iterations, double damping, double tolerance) {
  if (nodes == 0) return {};
  std::vector<NodePair> copy;
  copy.reserve(edges.size());
  for (const auto& e : edges)
    if (e.first != e.second && e.first < nodes && e.second < nodes) copy.push_back(e);
  // The move selects the rvalue overload; passing copy as an lvalue would call this same function
  // again without end.
  return compute_link_scores(nodes, std::move(copy), max_iterations, damping, tolerance);
}

std::vector<double> compute_link_scores(std::size_t nodes, std::vector<NodePair>&& edges,
                                        std::size_t max_iterations, double damping, double tolerance) {
  if (nodes == 0) return {};
  std::vector<NodePair> clean = std::move(edges);
  std::erase_if(clean, [&](const NodePair& e) { return e.first == e.second || e.first >= nodes || e.second >= nodes; });
  // The graph's edges come sorted.
  if (std::is_sorted(clean.begin(), clean.end()))
    clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
  else
    post::sort_unique_pairs(clean);
  EdgesBySource by_source;
  by_source.offsets.assign(nodes + 1, 0);
  // Counts go one slot late, so the running sum leaves each source's start at its own index: with
  // 3 nodes and edges (0,1), (0,2), (2,0), the counts 0,2,0,1 become offsets 0,2,2,3. Appending
  // targets in order fits these offsets only because clean is sorted by source.
  for (const auto& e : clean) ++by_source.offsets[e.first + 1];
  for (std::size_t j = 0; j < nodes; ++j) by_source.offsets[j + 1] += by_source.offsets[j];
  by_source.targets.reserve(clean.size());
  for (const auto& e : clean) by_source.targets.push_back(e.second);
  std::vector<NodePair>().swap(clean);
  return compute_link_scores(nodes, by_source, max_iterations, damping, tolerance);
}

std::vector<double> compute_link_scores(std::size_t nodes, const EdgesBySource& edges, std::size_t max_iterations,
                                        double damping, double tolerance) {
  if (nodes == 0) return {};
  const auto& offsets = edges.offsets;
  const auto& targets = edges.targets;
  std::vector<std::uint32_t> dangling;
  for (std::size_t j = 0; j < nodes; ++j)
    if (offsets[j + 1] == offsets[j]) dangling.push_back(static_cast<std::uint32_t>(j));

  const double n = static_cast<double>(nodes);
  std::vector<double> current(nodes, 1.0 / n);
  if (max_iterations == 0) return current;
  std::vector<double> next(nodes, 0.0);
  for (std::size_t iteration = 1;; ++iteration) {
    double mass = -0.0;
    for (auto j : dangling) mass += current[j];
    // Score held by nodes without outgoing edges is spread over all nodes, which keeps the total
    // at 1. With 2 nodes, edge 0 to 1 and damping 0.85, base is 0.425/2 + 0.15/2 = 0.2875 and node
    // 1 gets 0.2875 + 0.425 = 0.7125.
    const double base = (mass * damping) / n + (1.0 - damping) / n;
    std::fill(next.begin(), next.end(), base);
    // Each target takes its sources' shares in the order of the sorted pairs.
    for (std::size_t s = 0; s < nodes; ++s) {
      const std::size_t from = offsets[s], to = offsets[s + 1];
      if (from == to) continue;
      const double share = (current[s] * damping) / static_cast<double>(to - from);
      for (std::size_t k = from; k < to; ++k) next[targets[k]] = share + next[targets[k]];
    }
    double change = -0.0;
    for (std::size_t k = 0; k < nodes; ++k) change += std::fabs(current[k] - next[k]);
    if (change < tolerance || iteration >= max_iterations) return next;
    std::swap(current, next);
  }
}

std::vector<double> scale_link_scores(const std::vector<double>& raw) {
  if (raw.empty()) return {};
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0.0;
  for (double v : raw) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // This floor keeps a zero score from becoming a zero divisor.
  lo = std::max(lo, kMinNormal);
  const double ratio = std::max(lo, hi) / lo;
  std::vector<double> out(raw.size(), 100.0);
  // Equal scores would otherwise divide by log 1 = 0.
  if (std::fabs(ratio - 1.0) < 1e-12) return out;
  const double l = std::log(ratio);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Scores 0.1, 0.2 and 0.4 give ratio 4, so 0.2 lands at 100 * log 2 / log 4 = 50.
    double v = (std::log(std::max(raw[i], lo) / lo) * 100.0) / l;
    out[i] = std::clamp(v, 0.0, 100.0);
  }
  return out;
}

}  // namespace brinvalk::analysis::linkscore
