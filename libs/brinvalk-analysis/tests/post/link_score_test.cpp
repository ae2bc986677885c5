#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "brinvalk/analysis/post/link_score.hpp"

namespace brinvalk::analysis::linkscore {
namespace {

std::vector<double> scores(std::size_t n, std::vector<NodePair> edges, std::size_t iterations = 100) {
  return compute_link_scores(n, edges, iterations, 0.85, 1e-10);
}

TEST(LinkScore, EdgeCasesOfTheIteration) {
  EXPECT_TRUE(scores(0, {{0, 1}}).empty());
  // Without usable edges every node is dangling: one iteration, all equal.
  for (const auto& edges : std::vector<std::vector<NodePair>>{{}, {{1, 1}}, {{0, 7}, {0xFFFFFFFF, 1}}}) {
    const auto raw = scores(3, edges);
    ASSERT_EQ(raw.size(), 3u);
    for (double v : raw) EXPECT_NEAR(v, 1.0 / 3, 1e-15);
    EXPECT_EQ(scale_link_scores(raw), (std::vector<double>{100, 100, 100}));
  }
  EXPECT_EQ(scores(4, {{0, 1}}, 0), std::vector<double>(4, 0.25));
  // A repeated link weighs as one.
  EXPECT_EQ(scores(3, {{0, 1}, {0, 1}, {0, 1}, {1, 2}}), scores(3, {{0, 1}, {1, 2}}));
}

TEST(LinkScore, OneWayLinkScoresHundredAndZero) {
  const auto raw = scores(2, {{0, 1}});
  EXPECT_GT(raw[1], raw[0]);
  EXPECT_EQ(scale_link_scores(raw), (std::vector<double>{0.0, 100.0}));
}

TEST(LinkScore, Scaling) {
  EXPECT_TRUE(scale_link_scores({}).empty());
  EXPECT_EQ(scale_link_scores({0.3}), std::vector<double>{100.0});
  EXPECT_EQ(scale_link_scores({1.0, 1.0 + 1e-13}), (std::vector<double>{100.0, 100.0}));
  // A zero minimum is raised to the smallest normal double: that page is 0.
  const auto z = scale_link_scores({0.0, 1e-300, 1.0});
  EXPECT_EQ(z[0], 0.0);
  EXPECT_GT(z[1], 0.0);
  EXPECT_EQ(z[2], 100.0);
  // The geometric mean of the extremes sits at 50.
  EXPECT_NEAR(scale_link_scores({1.0, 10.0, 100.0})[1], 50.0, 1e-9);
}

// The scores are those of summing each target's shares edge by edge in the
// order of the sorted pairs, to the last bit, whichever form the edges come
// in: stored scores compare equal between runs.
TEST(LinkScore, SameBitsAsTheEdgeByEdgeSum) {
  const std::size_t n = 3000;
  std::mt19937 rng(5);
  std::vector<NodePair> edges;
  for (std::uint32_t s = 0; s < n; ++s)
    if (s % 7 != 0)  // some dangling nodes
      for (std::uint32_t k = 0; k < s % 13; ++k) edges.emplace_back(s, rng() % n);
  edges.emplace_back(5, 5);
  edges.emplace_back(6, n + 1);
  std::shuffle(edges.begin(), edges.end(), rng);

  // The plain power iteration over the cleaned, sorted pairs.
  auto clean = edges;
  std::erase_if(clean, [&](const NodePair& e) { return e.first == e.second || e.first >= n || e.second >= n; });
  std::sort(clean.begin(), clean.end());
  clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
  std::vector<std::uint32_t> degree(n, 0);
  for (const auto& e : clean) ++degree[e.first];
  std::vector<double> current(n, 1.0 / n), next(n);
  for (int iteration = 1;; ++iteration) {
    double mass = -0.0;
    for (std::size_t j = 0; j < n; ++j)
      if (degree[j] == 0) mass += current[j];
    std::fill(next.begin(), next.end(), (mass * 0.85) / n + (1.0 - 0.85) / n);
    for (const auto& [a, b] : clean) next[b] = (current[a] * 0.85) / degree[a] + next[b];
    double change = -0.0;
    for (std::size_t k = 0; k < n; ++k) change += std::fabs(current[k] - next[k]);
    if (change < 1e-10 || iteration >= 100) break;
    std::swap(current, next);
  }

  EdgesBySource by_source;
  by_source.offsets.assign(n + 1, 0);
  for (const auto& e : clean) ++by_source.offsets[e.first + 1];
  for (std::size_t j = 0; j < n; ++j) by_source.offsets[j + 1] += by_source.offsets[j];
  for (const auto& e : clean) by_source.targets.push_back(e.second);
  const auto from_pairs = scores(n, edges);
  const auto from_rows = compute_link_scores(n, by_source, 100, 0.85, 1e-10);
  ASSERT_EQ(from_pairs.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::memcmp(&from_pairs[i], &next[i], sizeof(double)), 0) << "node " << i;
    EXPECT_EQ(std::memcmp(&from_rows[i], &next[i], sizeof(double)), 0) << "node " << i;
  }
}

// networkx's own PageRank (its pure-Python form) with the same damping and
// dangling rule, on a graph with dangling nodes, repeated links and self-links.
TEST(LinkScore, AgreesWithNetworkx) {
  const std::size_t n = 12;
  std::vector<NodePair> edges;
  for (std::uint32_t s = 0; s < 9; ++s)
    for (std::uint32_t k = 1; k <= (s % 4) + 1; ++k) edges.emplace_back(s, (s * 7 + k * 3) % n);
  edges.emplace_back(2, 2);
  edges.emplace_back(3, 5);
  edges.emplace_back(3, 5);

  std::ostringstream script;
  script << "import networkx as nx\n"
            "from networkx.algorithms.link_analysis.pagerank_alg import _pagerank_python\n"
            "G = nx.DiGraph()\nG.add_nodes_from(range("
         << n << "))\n";
  for (auto [s, t] : edges)
    if (s != t) script << "G.add_edge(" << s << "," << t << ")\n";
  script << "r = _pagerank_python(G, alpha=0.85, max_iter=1000, tol=1e-14)\n"
            "print(' '.join(repr(r[i]) for i in range("
         << n << ")))\n";
  const std::string path = ::testing::TempDir() + "pagerank_oracle-" + std::to_string(::getpid()) + ".py";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.str().c_str(), f);
    std::fclose(f);
  }
  FILE* p = popen(("/usr/bin/python3 " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  std::remove(path.c_str());
  ASSERT_EQ(status, 0) << out;

  std::istringstream in(out);
  const auto raw = scores(n, edges, 1000);
  for (std::size_t i = 0; i < n; ++i) {
    double expected = 0;
    ASSERT_TRUE(in >> expected) << out;
    EXPECT_NEAR(raw[i], expected, 1e-9) << "node " << i;
  }
}

}  // namespace
}  // namespace brinvalk::analysis::linkscore
