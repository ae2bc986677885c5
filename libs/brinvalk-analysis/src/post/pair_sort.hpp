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

namespace detail {

// The byte sort of data[0, n) through `other`, a list as long; the result
// ends in `data`.
template <class Pair>
void sort_pairs_through(Pair* data, std::size_t n, Pair* other) {
  using First = typename Pair::first_type;
  using Second = typename Pair::second_type;
  static_assert(std::is_unsigned_v<First> && std::is_unsigned_v<Second>);
  constexpr unsigned kSecondBytes = sizeof(Second), kBytes = sizeof(First) + sizeof(Second);
  // Byte b of a pair's key: the bytes of `second`, then those of `first`.
  auto byte_of = [](const Pair& p, unsigned b) -> unsigned {
    return b < kSecondBytes ? (p.second >> (8 * b)) & 0xFF : (p.first >> (8 * (b - kSecondBytes))) & 0xFF;
  };
  std::array<std::array<std::size_t, 256>, kBytes> counts{};
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned b = 0; b < kBytes; ++b) ++counts[b][byte_of(data[i], b)];
  Pair* from = data;
  Pair* to = other;
  for (unsigned b = 0; b < kBytes; ++b) {
    auto& count = counts[b];
    if (count[byte_of(from[0], b)] == n) continue;  // every pair holds that byte
    std::size_t at = 0;
    for (auto& c : count) at += std::exchange(c, at);
    for (std::size_t i = 0; i < n; ++i) to[count[byte_of(from[i], b)]++] = from[i];
    std::swap(from, to);
  }
  if (from != data) std::copy(from, from + n, data);
}

// Below this a comparison sort is as quick, and needs no second list.
inline constexpr std::size_t kRadixFrom = 4096;

}  // namespace detail

// Any pair of unsigned numbers: the duplicate search's lists of (key, page)
// go through it too.
template <class First, class Second>
void sort_pairs(std::vector<std::pair<First, Second>>& v) {
  using Pair = std::pair<First, Second>;
  if (v.size() < detail::kRadixFrom) {
    std::sort(v.begin(), v.end());
    return;
  }
  std::vector<Pair> other(v.size());
  detail::sort_pairs_through(v.data(), v.size(), other.data());
}

// Number pairs are first parted in place by the 3 highest bits that vary,
// each part then byte-sorted through a list as long as the largest part:
// the link graph's list of a million pages' edges is the largest thing the
// analysis holds, and a second list as long beside it was the analysis's
// peak.
inline void sort_unique_pairs(std::vector<NumberPair>& v) {
  if (v.size() < 2) return;
  auto key = [](const NumberPair& p) { return std::uint64_t{p.first} << 32 | p.second; };
  std::uint64_t varies = 0;
  const std::uint64_t first = key(v[0]);
  for (const auto& p : v) varies |= key(p) ^ first;
  if (v.size() < detail::kRadixFrom || varies == 0) {
    sort_pairs(v);
  } else {
    const unsigned high = 63 - static_cast<unsigned>(__builtin_clzll(varies));
    const unsigned shift = high >= 2 ? high - 2 : 0;
    auto part = [&](const NumberPair& p) { return static_cast<unsigned>(key(p) >> shift) & 7; };
    std::array<std::size_t, 8> count{}, head, tail;
    for (const auto& p : v) ++count[part(p)];
    std::size_t at = 0, largest = 0;
    for (unsigned b = 0; b < 8; ++b) {
      head[b] = at;
      at += count[b];
      tail[b] = at;
      largest = std::max(largest, count[b]);
    }
    for (unsigned b = 0; b < 8; ++b) {
      while (head[b] < tail[b]) {
        NumberPair x = v[head[b]];
        for (unsigned d = part(x); d != b; d = part(x)) std::swap(x, v[head[d]++]);
        v[head[b]++] = x;
      }
    }
    std::vector<NumberPair> other(largest);
    for (unsigned b = 0; b < 8; ++b) {
      NumberPair* data = v.data() + (tail[b] - count[b]);
      if (count[b] < detail::kRadixFrom)
        std::sort(data, data + count[b]);
      else
        detail::sort_pairs_through(data, count[b], other.data());
    }
  }
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace brinvalk::analysis::post
