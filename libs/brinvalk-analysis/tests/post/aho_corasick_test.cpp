/*
 * Checks the multi-pattern matcher against hand-worked cases and against a slow search that
 * follows the leftmost-longest rule literally. Both sides yield matches as pattern index, start
 * and exclusive end, so whole vectors compare directly. The random test runs the automaton with
 * the default table bound and again with a bound of one cell, and both runs must equal the slow
 * search.
 */
#include "brinvalk/analysis/post/aho_corasick.hpp"

#include <gtest/gtest.h>

#include <random>

namespace brinvalk::analysis {
namespace {

using Match = AhoCorasick::Match;

// Leftmost-longest by definition: at each position try every pattern.
std::vector<Match> brute_force(const std::vector<std::string>& patterns, std::string_view text) {
  std::vector<Match> out;
  std::size_t from = 0;
  while (from < text.size()) {
    bool found = false;
    Match best;
    // The outer loop stops at the first start with a hit, while the inner loop still tries the
    // remaining patterns there, so the longest wins. Equal lengths keep the lower index.
    for (std::size_t s = from; s < text.size() && !found; ++s)
      for (std::uint32_t p = 0; p < patterns.size(); ++p)
        if (text.substr(s).starts_with(patterns[p]) && (!found || patterns[p].size() > best.end - best.start)) {
          best = {p, s, s + patterns[p].size()};
          found = true;
        }
    if (!found) break;
    out.push_back(best);
    // Resuming at the end prevents overlaps. Progress relies on non-empty patterns: an empty one
    // could match with end equal to start and repeat forever.
    from = best.end;
  }
  return out;
}

std::vector<Match> run(const std::vector<std::string>& patterns, std::string_view text,
                       std::size_t table_cells = AhoCorasick::kMaxTableCells) {
  // The views borrow the caller's strings, which outlive this call.
  std::vector<std::string_view> views(patterns.begin(), patterns.end());
  auto ac = AhoCorasick::build(views, table_cells);
  EXPECT_TRUE(ac);
  return ac->find_all(text);
}

TEST(AhoCorasick, LeftmostThenLongestWithoutOverlap) {
  const std::vector<std::string> p = {"red shoes", "red shoes sale", "shoes", "bc", "abcd"};
  EXPECT_EQ(run(p, "red shoes sale"), (std::vector<Match>{{1, 0, 14}}));
  // "shoes" also occurs at 8, but lies inside the match from 4 to 13 and is not reported.
  EXPECT_EQ(run(p, "big red shoes!"), (std::vector<Match>{{0, 4, 13}}));
  // The earlier start wins although the shorter match ends first.
  EXPECT_EQ(run(p, "xabcdbc"), (std::vector<Match>{{4, 1, 5}, {3, 5, 7}}));
  EXPECT_EQ(run(p, "RED SHOES"), std::vector<Match>{});
  EXPECT_EQ(run({}, "anything"), std::vector<Match>{});
  EXPECT_FALSE(AhoCorasick::build({"a", ""}));
}

TEST(AhoCorasick, AgreesWithTheDefinitionOnRandomInput) {
  std::mt19937 rng(7);
  auto word = [&](std::size_t max) {
    std::string s(1 + rng() % max, 'a');
    // Three letters make short patterns overlap and nest often.
    for (auto& c : s) c = static_cast<char>('a' + rng() % 3);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 6); k < n; ++k) {
      auto w = word(5);
      // Duplicates are dropped because equal patterns would leave the reported index ambiguous.
      if (std::find(patterns.begin(), patterns.end(), w) == patterns.end()) patterns.push_back(w);
    }
    const std::string text = word(40);
    const auto expected = brute_force(patterns, text);
    ASSERT_EQ(run(patterns, text), expected) << text;
    // Only the root in the table: every other state walks its failure links.
    ASSERT_EQ(run(patterns, text, 1), expected) << text;
  }
}

}  // namespace
}  // namespace brinvalk::analysis
