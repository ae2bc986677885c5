#pragma once
// Sorting the post-crawl passes' lists of number pairs (link edges by page
// index, keys by page): in the order of std::sort, by the first number and
// then the second, and without repeats. Lists of a million edges are sorted by their
// bytes (least significant first, passing over a byte that every pair
// shares) instead of by comparison: several times faster, and the result is
// the same, as pairs that compare equal are equal.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace brinvalk::analysis::post {

using NumberPair = std::pair<std::uint32_t, std::uint32_t>;

// Any pair of unsigned numbers: the duplicate search's lists of (key, page)
// go through it too.
template <class First, class Second>
void sort_pairs(std::vector<std::pair<First, Second>>& v) {
  static_assert(std::is_unsigned_v<First> && std::is_unsigned_v<Second>);
  using Pair = std::pair<First, Second>;
  constexpr unsigned kSecondBytes = sizeof(Second), kBytes = sizeof(First) + sizeof(Second);
  const std::size_t n = v.size();
  // Below this a comparison sort is as quick, and needs no second list.
  constexpr std::size_t kRadixFrom = 4096;
  if (n < kRadixFrom) {
    std::sort(v.begin(), v.end());
    return;
  }
  // Byte b of a pair's key: the bytes of `second`, then those of `first`.
  auto byte_of = [](const Pair& p, unsigned b) -> unsigned {
    return b < kSecondBytes ? (p.second >> (8 * b)) & 0xFF : (p.first >> (8 * (b - kSecondBytes))) & 0xFF;
  };
  std::array<std::array<std::size_t, 256>, kBytes> counts{};
  for (const auto& p : v)
    for (unsigned b = 0; b < kBytes; ++b) ++counts[b][byte_of(p, b)];
  std::vector<Pair> other(n);
  for (unsigned b = 0; b < kBytes; ++b) {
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
