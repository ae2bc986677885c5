#include "post/pair_sort.hpp"

#include <gtest/gtest.h>

#include <random>

using brinvalk::analysis::post::NumberPair;
using brinvalk::analysis::post::sort_pairs;
using brinvalk::analysis::post::sort_unique_pairs;

// The byte sort gives what a comparison sort and std::unique give: lists on
// both sides of the size where it takes over, numbers that fill every byte or
// few, a first number that never changes, and repeats.
TEST(PairSort, SortsAsAComparisonSortDoes) {
  struct Case {
    std::size_t size;
    std::uint32_t first_max, second_max;
  };
  const Case cases[] = {{0, 9, 9},         {1, 9, 9},          {4095, 1000, 1000},        {4096, 1000, 1000},
                        {50000, 20000, 40000}, {50000, 0, 0xFFFFFFFF}, {50000, 0xFFFFFFFF, 0xFFFFFFFF},
                        {50000, 3, 3},     {50000, 0xFFFFFFFF, 0}};
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    std::uniform_int_distribution<std::uint32_t> first(0, c.first_max), second(0, c.second_max);
    std::vector<NumberPair> v(c.size);
    for (auto& p : v) p = {first(rng), second(rng)};
    auto expected = v;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    sort_unique_pairs(v);
    EXPECT_EQ(v, expected) << c.size << " " << c.first_max << " " << c.second_max;
  }
}

// 64-bit keys beside page numbers, as the duplicate search sorts them: keys
// that differ only in their high bytes, and equal keys of several pages.
TEST(PairSort, SortsWideFirstNumbers) {
  std::mt19937_64 rng(3);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> v;
  for (std::uint32_t p = 0; p < 30000; ++p) {
    const std::uint64_t key = p % 3 == 0 ? rng() : p % 3 == 1 ? (rng() % 50) << 56 : rng() % 7;
    v.emplace_back(key, static_cast<std::uint32_t>(rng()));
  }
  auto expected = v;
  std::sort(expected.begin(), expected.end());
  sort_pairs(v);
  EXPECT_EQ(v, expected);
}
