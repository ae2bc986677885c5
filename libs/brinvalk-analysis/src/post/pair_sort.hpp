#pragma once
// Sorting the post-crawl passes' lists of number pairs (link edges by page
// index): in the order of std::sort, by the first number and then the
// second, and without repeats. Lists of a million edges are sorted by their
// bytes (least significant first, passing over a byte that every pair
// shares) instead of by comparison: several times faster, and the result is
// the same, as pairs that compare equal are equal.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brinvalk::analysis::post {

using NumberPair = std::pair<std::uint32_t, std::uint32_t>;

inline void sort_pairs(std::vector<NumberPair>& v) {
  const std::size_t n = v.size();
  // Below this a comparison sort is as quick, and needs no second list.
  constexpr std::size_t kRadixFrom = 4096;
  if (n < kRadixFrom) {
    std::sort(v.begin(), v.end());
    return;
  }
  // Byte b of a pair's key: b 0-3 of `second`, 4-7 of `first`.
  auto byte_of = [](const NumberPair& p, unsigned b) -> unsigned {
    return b < 4 ? (p.second >> (8 * b)) & 0xFF : (p.first >> (8 * (b - 4))) & 0xFF;
  };
  std::array<std::array<std::size_t, 256>, 8> counts{};
  for (const auto& p : v)
    for (unsigned b = 0; b < 8; ++b) ++counts[b][byte_of(p, b)];
  std::vector<NumberPair> other(n);
  for (unsigned b = 0; b < 8; ++b) {
    auto& count = counts[b];
    if (count[byte_of(v[0], b)] == n) continue;  // every pair holds that byte
    std::size_t at = 0;
    for (auto& c : count) at += std::exchange(c, at);
    for (const auto& p : v) other[count[byte_of(p, b)]++] = p;
    v.swap(other);
  }
}

inline void sort_unique_pairs(std::vector<NumberPair>& v) {
  if (v.size() < 2) return;
  sort_pairs(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace brinvalk::analysis::post
