#include "post/near_pairs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <mutex>
#include <random>
#include <set>
#include <tuple>

namespace brinvalk::analysis::dup {
namespace {

using Pair = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

std::set<Pair> brute_force(const std::vector<std::uint64_t>& prints, unsigned bound) {
  std::set<Pair> out;
  for (std::uint32_t i = 0; i < prints.size(); ++i)
    for (std::uint32_t j = i + 1; j < prints.size(); ++j)
      if (const auto d = static_cast<std::uint32_t>(std::popcount(prints[i] ^ prints[j])); d <= bound)
        out.emplace(i, j, d);
  return out;
}

std::set<Pair> by_tables(const std::vector<std::uint64_t>& prints, unsigned bound, const KeyTables& tables,
                         unsigned workers = 3) {
  std::set<Pair> out;
  std::mutex lock;
  EXPECT_TRUE(each_near_pair(prints, bound, tables, workers, 0, [&](std::uint32_t i, std::uint32_t j, std::uint32_t d) {
    const std::scoped_lock hold(lock);
    out.emplace(i, j, d);
  }));
  return out;
}

// Random prints, and beside them copies of some with d bits flipped for
// every d up to bound + 2: at random places, in one run of bits (all in one
// part or block where they can be) and spread evenly (one a block).
std::vector<std::uint64_t> planted_prints(std::uint64_t seed, std::size_t random, unsigned bound) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> prints(random);
  for (auto& p : prints) p = rng();
  for (unsigned d = 1; d <= bound + 2 && d <= 64; ++d) {
    for (int k = 0; k < 6; ++k) {
      const std::uint64_t base = prints[rng() % random];
      std::uint64_t flips = 0;
      if (k < 2) {
        while (static_cast<unsigned>(std::popcount(flips)) < d) flips |= std::uint64_t{1} << (rng() % 64);
      } else if (k < 4) {
        const unsigned from = static_cast<unsigned>(rng() % (65 - d));
        flips = (d == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << d) - 1) << from;
      } else {
        const unsigned shift = static_cast<unsigned>(rng() % 64);
        for (unsigned i = 0; i < d; ++i) flips |= std::uint64_t{1} << ((64 * i / d + shift) % 64);
      }
      prints.push_back(base ^ flips);
    }
  }
  return prints;
}

// Every cut of the print finds exactly the pairs comparing every pair finds,
// whatever the distance and wherever the differing bits lie; keys are cut to
// the prints' count, so some tables key on part of their blocks only.
TEST(NearPairs, EveryCutFindsExactlyThePairsWithinTheBound) {
  for (const unsigned bound : {1u, 3u, 6u, 9u, 14u, 30u}) {
    // Fewer random prints for wide bounds: a third of their pairs are near.
    const auto prints = planted_prints(bound, bound > 16 ? 200 : 1500, bound);
    const auto expected = brute_force(prints, bound);
    ASSERT_GE(expected.size(), std::size_t{4} * bound) << bound;
    int cuts = 0;
    for (unsigned parts = 1; parts <= 64; parts *= 2)
      for (unsigned blocks = bound / parts + 1; blocks <= 64 / parts && blocks <= bound / parts + 4; ++blocks) {
        const auto tables = key_tables(bound, parts, blocks, prints.size());
        if (tables.masks.size() > 600) continue;
        ++cuts;
        EXPECT_EQ(by_tables(prints, bound, tables), expected) << bound << " " << parts << " " << blocks;
      }
    EXPECT_GE(cuts, 3) << bound;
    EXPECT_EQ(by_tables(prints, bound, plan_key_tables(bound, prints.size()), 1), expected) << bound;
  }
}

TEST(NearPairs, NearestAgreeWithEveryPairIncludingTies) {
  std::mt19937_64 rng(3);
  std::vector<std::uint64_t> prints(4000);
  for (auto& p : prints) p = rng();
  // Two prints at the same distance from a third: the smaller representative wins.
  prints.push_back(prints[0] ^ 0x7);
  prints.push_back(prints[0] ^ 0x700);
  prints.push_back(prints[0] ^ 0x70000);
  std::vector<std::uint32_t> reps(prints.size());
  for (std::uint32_t i = 0; i < reps.size(); ++i) reps[i] = static_cast<std::uint32_t>(reps.size()) - i;
  for (const unsigned bound : {3u, 9u, 16u}) {
    const auto all = nearest_by_all_pairs(prints, reps, bound, 2);
    EXPECT_EQ(nearest_by_key_tables(prints, reps, bound, 4, true), all) << bound;
    EXPECT_EQ(all[0], pack_near(3, reps.back())) << bound;
  }
}

// Prints crowded into a few buckets go over the budget; without one the
// tables still find every pair.
TEST(NearPairs, ABudgetStopsCrowdedPrints) {
  std::mt19937_64 rng(8);
  std::vector<std::uint64_t> prints;
  for (int i = 0; i < 300; ++i) prints.push_back(0xFFFF'0000'FFFF'0000ULL ^ (rng() & 0xFFF));
  std::sort(prints.begin(), prints.end());
  prints.erase(std::unique(prints.begin(), prints.end()), prints.end());
  const auto tables = plan_key_tables(9, prints.size());
  EXPECT_FALSE(each_near_pair(prints, 9, tables, 2, 1000, [](std::uint32_t, std::uint32_t, std::uint32_t) {}));
  EXPECT_EQ(by_tables(prints, 9, tables), brute_force(prints, 9));
  std::vector<std::uint32_t> reps(prints.size(), 0);
  EXPECT_TRUE(nearest_by_key_tables(prints, reps, 9, 2, false).empty());
}

TEST(NearPairs, NoTablesForBoundsThatMatchEverything) {
  EXPECT_TRUE(plan_key_tables(64, 1000).masks.empty());
  EXPECT_FALSE(plan_key_tables(63, 1000).masks.empty());
  EXPECT_TRUE(nearest_by_key_tables({1, 2, 3}, {0, 1, 2}, 64, 1, true).empty());
}

}  // namespace
}  // namespace brinvalk::analysis::dup
