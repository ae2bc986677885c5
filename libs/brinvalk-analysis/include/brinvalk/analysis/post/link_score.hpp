#pragma once
// Link score: PageRank over the followed internal hyperlinks, then a
// logarithmic 0 to 100 scale between the weakest and the strongest page.
// Both operations are pure and reproducible bit for bit.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brinvalk::analysis::linkscore {

using NodePair = std::pair<std::uint32_t, std::uint32_t>;

// Raw PageRank by power iteration. Self-links, edges outside 0..nodes-1 and
// repeated pairs are dropped first; dangling nodes spread their score evenly.
// Stops after `max_iterations` or when the L1 change falls below `tolerance`.
std::vector<double> compute_link_scores(std::size_t nodes, const std::vector<NodePair>& edges,
                                        std::size_t max_iterations, double damping, double tolerance);
// The same over edges it may change: cleaned in place rather than copied.
std::vector<double> compute_link_scores(std::size_t nodes, std::vector<NodePair>&& edges,
                                        std::size_t max_iterations, double damping, double tolerance);

// Edges by source node, a third of the pairs' memory: the targets of node s
// are targets[offsets[s]] up to targets[offsets[s + 1]], ascending, each
// once, none s itself or beyond the nodes; one offset more than the nodes.
struct EdgesBySource {
  std::vector<std::size_t> offsets;
  std::vector<std::uint32_t> targets;
};
// The same over edges in that form: the scores are those of their pairs.
std::vector<double> compute_link_scores(std::size_t nodes, const EdgesBySource& edges, std::size_t max_iterations,
                                        double damping, double tolerance);

// 0 for the weakest, 100 for the strongest, logarithmic between; all 100 when
// every score is the same.
std::vector<double> scale_link_scores(const std::vector<double>& raw);

}  // namespace brinvalk::analysis::linkscore
