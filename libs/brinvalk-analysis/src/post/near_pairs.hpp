#pragma once
// Pairs of 64-bit prints at most a number of bits apart, and the nearest
// other print of each: by comparing every pair, or through tables keyed by
// some bits of the print, chosen so that every such pair agrees on the key
// of at least one table.
#include <cstdint>
#include <functional>
#include <vector>

namespace brinvalk::analysis::dup {

// A print's nearest other print as (distance << 32 | representative page).
constexpr std::uint64_t kNoNear = ~std::uint64_t{0};
constexpr std::uint64_t pack_near(std::uint32_t distance, std::uint32_t page) {
  return (std::uint64_t{distance} << 32) | page;
}

// The bits of the print each table keys on. The print is cut into `parts`
// parts and each part into `blocks` blocks; a pair within `bound` bits
// differs in at most bound / parts bits of some part, so agrees on at least
// `blocks - bound / parts` of its blocks: there is a table for every choice
// of that many blocks of a part.
struct KeyTables {
  unsigned parts = 0, blocks = 0;
  std::vector<std::uint64_t> masks;  // at most kMaxKeyBits bits each
  double cost = 0;                   // estimated nanoseconds for the prints planned for
};
constexpr unsigned kMaxKeyBits = 20;

// The tables of one cut (blocks > bound / parts, blocks <= 64 / parts), for
// `m` prints: with keys of about log2(m) bits at most, lowest bits kept.
KeyTables key_tables(unsigned bound, unsigned parts, unsigned blocks, std::size_t m);
// The cheapest tables for `m` prints and `bound`; no masks when none exist.
KeyTables plan_key_tables(unsigned bound, std::size_t m);
// Estimated nanoseconds of comparing every pair of `m` prints.
double all_pairs_cost(std::size_t m);

// Calls found(i, j, distance) for every pair i < j of prints within `bound`
// bits of each other (a pair may come more than once), from up to `workers`
// threads at once. Stops and returns false once the pairs that share a key
// come to more than `budget` (0: no limit), or at once without tables.
bool each_near_pair(const std::vector<std::uint64_t>& prints, unsigned bound, const KeyTables& tables, unsigned workers,
                    double budget, const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)>& found);

// The nearest other print of each print within `bound`, as
// pack_near(distance, reps[j]) of the least such value, kNoNear for none.
std::vector<std::uint64_t> nearest_by_all_pairs(const std::vector<std::uint64_t>& prints,
                                                const std::vector<std::uint32_t>& reps, unsigned bound,
                                                unsigned workers);
// The same through the key tables; empty when they find nothing cheaper
// (with `always`, only when there are no tables for the bound).
std::vector<std::uint64_t> nearest_by_key_tables(const std::vector<std::uint64_t>& prints,
                                                 const std::vector<std::uint32_t>& reps, unsigned bound,
                                                 unsigned workers, bool always);

}  // namespace brinvalk::analysis::dup
