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

// Link edges as the graph collects them: each source's run of targets in
// crawl order, the runs in no order, some repeated, beside a few thousand
// pairs of one source (a bucket far larger than the rest).
TEST(PairSort, SortsRunsOfEdgesInPlace) {
  std::mt19937 rng(11);
  std::vector<std::uint32_t> sources(20000);
  for (std::uint32_t i = 0; i < sources.size(); ++i) sources[i] = i * 3;
  std::shuffle(sources.begin(), sources.end(), rng);
  std::vector<NumberPair> v;
  for (const std::uint32_t s : sources)
    for (int k = 0; k < 1 + static_cast<int>(s % 23); ++k) v.emplace_back(s, rng() % 2000000);
  for (int k = 0; k < 5000; ++k) v.emplace_back(7, rng() % 300);
  v.insert(v.end(), v.begin(), v.begin() + 1000);
  auto expected = v;
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  sort_unique_pairs(v);
  EXPECT_EQ(v, expected);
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
