#pragma once
// Sorting the post-crawl passes' lists of number pairs (link edges by page
// index, keys by page): in the order of std::sort, by the first number and
// then the second, and without repeats. Lists of a million edges are sorted by their
// bytes (least significant first, passing over a byte that every pair
// shares) instead of by comparison: several times faster, and the result is
// the same, as pairs that compare equal are equal. Pairs of two 32-bit
// numbers are sorted in place, from the most significant byte.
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

namespace detail {

inline std::uint64_t pair_key(const NumberPair& p) { return std::uint64_t{p.first} << 32 | p.second; }

// Sorts [begin, end) in place by the bytes of pair_key from bit `shift` down:
// each run of equal higher bytes is parted into its 256 buckets by swaps,
// then each bucket by the next byte. Small buckets go to a comparison sort.
inline void sort_pairs_in_place(NumberPair* begin, NumberPair* end, unsigned shift) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  if (n <= 64) {
    std::sort(begin, end);
    return;
  }
  auto digit = [shift](const NumberPair& p) { return static_cast<unsigned>(pair_key(p) >> shift) & 0xFF; };
  std::array<std::size_t, 256> count{};
  for (const NumberPair* p = begin; p != end; ++p) ++count[digit(*p)];
  if (count[digit(*begin)] == n) {  // every pair holds that byte
    if (shift != 0) sort_pairs_in_place(begin, end, shift - 8);
    return;
  }
  std::array<std::size_t, 256> head, tail;
  std::size_t at = 0;
  for (unsigned b = 0; b < 256; ++b) {
    head[b] = at;
    at += count[b];
    tail[b] = at;
  }
  for (unsigned b = 0; b < 256; ++b) {
    while (head[b] < tail[b]) {
      NumberPair v = begin[head[b]];
      for (unsigned d = digit(v); d != b; d = digit(v)) std::swap(v, begin[head[d]++]);
      begin[head[b]++] = v;
    }
  }
  if (shift == 0) return;
  for (unsigned b = 0; b < 256; ++b)
    if (count[b] > 1) sort_pairs_in_place(begin + (tail[b] - count[b]), begin + tail[b], shift - 8);
}

}  // namespace detail

// Number pairs are sorted in place: the link graph's list of a million
// pages' edges is the largest thing the analysis holds, and a second list
// beside it for the byte sort was the analysis's peak.
inline void sort_unique_pairs(std::vector<NumberPair>& v) {
  if (v.size() < 2) return;
  std::uint64_t varies = 0;
  const std::uint64_t first = detail::pair_key(v[0]);
  for (const auto& p : v) varies |= detail::pair_key(p) ^ first;
  if (varies != 0) {
    unsigned shift = 56;
    while ((varies >> shift) == 0) shift -= 8;
    detail::sort_pairs_in_place(v.data(), v.data() + v.size(), shift);
  }
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace brinvalk::analysis::post
