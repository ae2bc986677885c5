/*
 * Finds 64-bit prints that differ in at most `bound` bits and keeps, for each print, the lowest
 * packed value of distance and representative. One way compares every pair, cut into row chunks
 * that threads take in turn. The other sorts the prints into buckets by selected bits, once per
 * table, and compares only within buckets; the tables are planned so that a near pair shares a
 * bucket in at least one of them. The bucket search returns an empty vector when it has no plan,
 * is not estimated to be cheaper or runs over its budget.
 */
#include "near_pairs.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

namespace brinvalk::analysis::dup {

namespace {

// Nanoseconds, measured on a million random prints: a print sorted into one
// table, one bucket of a table, a pair in one bucket compared, a pair
// compared by the search of every pair.
constexpr double kPerPrint = 4.0, kPerBucket = 1.0, kPerBucketPair = 0.6, kPerPair = 0.35;
constexpr std::size_t kMaxTables = 4096;
// Each worker holds a table's prints sorted by key, 12 bytes a print: four
// of them hold 48 bytes a print.
constexpr unsigned kMaxTableWorkers = 4;

// Bits [from, from + width) of a print, at bit `at` of the key.
struct Run {
  unsigned from = 0, width = 0, at = 0;
};
struct Table {
  // A run holds at least one bit and key_tables caps a mask at kMaxKeyBits bits, so the array
  // cannot overflow.
  std::array<Run, kMaxKeyBits> runs{};
  unsigned count = 0, bits = 0;
};

// Splits a mask into runs of adjacent set bits so that key_of can move a whole run with one shift.
// Mask 0xF0F gives runs {0, 4, 0} and {8, 4, 4}, 8 bits in all.
Table table_of(std::uint64_t mask) {
  Table t;
  for (unsigned b = 0; b < 64;) {
    if (!((mask >> b) & 1)) {
      ++b;
      continue;
    }
    unsigned e = b;
    while (e < 64 && ((mask >> e) & 1)) ++e;
    t.runs[t.count++] = {b, e - b, t.bits};
    t.bits += e - b;
    b = e;
  }
  return t;
}

// Packs the selected bits without gaps, so the key is below 2^bits and can index the bucket array
// directly. With mask 0xF0F, print 0xABC gives 0xC | 0xA << 4 = 0xAC.
std::uint32_t key_of(const Table& t, std::uint64_t p) {
  std::uint32_t k = 0;
  for (unsigned r = 0; r < t.count; ++r) {
    const Run& run = t.runs[r];
    k |= static_cast<std::uint32_t>((p >> run.from) & ((std::uint64_t{1} << run.width) - 1)) << run.at;
  }
  return k;
}

// The lowest `bits` set bits of mask.
std::uint64_t lowest_bits(std::uint64_t mask, unsigned bits) {
  std::uint64_t out = 0;
  for (unsigned n = 0; n < bits && mask; ++n) {
    // The two's complement trick isolates the lowest set bit.
    const std::uint64_t low = mask & (~mask + 1);
    out |= low;
    mask ^= low;
  }
  return out;
}

double choose(unsigned n, unsigned k) {
  double c = 1;
  // Multiplying before dividing keeps each step a whole number: choose(6, 3) goes 4, 10, 20. k
  // must not exceed n, as n - k is unsigned.
  for (unsigned i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// Calls f(mask) for every choice of `pick` of the masks in `blocks`.
template <class F>
void each_choice(const std::vector<std::uint64_t>& blocks, unsigned pick, F&& f) {
  std::vector<unsigned> at(pick);
  for (unsigned i = 0; i < pick; ++i) at[i] = i;
  const auto n = static_cast<unsigned>(blocks.size());
  while (true) {
    std::uint64_t mask = 0;
    for (const unsigned i : at) mask |= blocks[i];
    f(mask);
    // Finds the rightmost index that can still move up; those after it restart just behind it.
    // Picking 2 of 4 blocks visits 01, 02, 03, 12, 13, 23.
    int i = static_cast<int>(pick) - 1;
    while (i >= 0 && at[i] == n - pick + static_cast<unsigned>(i)) --i;
    if (i < 0) return;
    ++at[i];
    for (unsigned j = static_cast<unsigned>(i) + 1; j < pick; ++j) at[j] = at[j - 1] + 1;
  }
}

}  // namespace

KeyTables key_tables(unsigned bound, unsigned parts, unsigned blocks, std::size_t m) {
  // About one print a bucket at most: more buckets cost more than they save.
  const unsigned key_cap = std::clamp(static_cast<unsigned>(std::bit_width(m)), 8u, kMaxKeyBits);
  KeyTables t{parts, blocks, {}, 0};
  // At most bound / parts differing bits fall in some part, and they touch at most that many of
  // its blocks. This many blocks therefore stay equal, and one table per choice of them catches
  // the pair.
  const unsigned clean = blocks - bound / parts;
  const double md = static_cast<double>(m), pairs = md * (md - 1) / 2;
  for (unsigned p = 0; p < parts; ++p) {
    const unsigned from = 64 * p / parts, len = 64 * (p + 1) / parts - from;
    std::vector<std::uint64_t> block_masks;
    for (unsigned b = 0; b < blocks; ++b) {
      const unsigned lo = from + len * b / blocks, hi = from + len * (b + 1) / blocks;
      // Shifting a 64-bit value by 64 is undefined, so hi == 64 takes 0 - 1, all ones, instead.
      block_masks.push_back(((hi == 64 ? 0 : std::uint64_t{1} << hi) - 1) & ~((std::uint64_t{1} << lo) - 1));
    }
    each_choice(block_masks, clean, [&](std::uint64_t mask) {
      // Dropping key bits never loses a near pair: prints equal on the full mask are equal on part
      // of it. Buckets only grow fuller.
      mask = lowest_bits(mask, key_cap);
      const double buckets = std::ldexp(1.0, std::popcount(mask));
      // Assumes prints spread evenly over the buckets. A million prints with a 20-bit key cost
      // about 4.0 + 1.05 + 0.29 million ns for one table.
      t.cost += md * kPerPrint + buckets * kPerBucket + pairs / buckets * kPerBucketPair;
      t.masks.push_back(mask);
    });
  }
  return t;
}

namespace {

// Compares every pair of prints that share a bucket.
__attribute__((target_clones("popcnt", "default"))) void check_buckets(
    const std::vector<std::uint32_t>& ends, const std::uint64_t* sorted, const std::uint32_t* index, unsigned bound,
    const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)>& found) {
  std::uint32_t b = 0;
  for (const std::uint32_t e : ends) {
    // Writing i + 1 < e rather than i < e - 1 keeps an empty first bucket, where e is 0, from
    // wrapping around.
    for (std::uint32_t i = b; i + 1 < e; ++i) {
      const std::uint64_t p = sorted[i];
      for (std::uint32_t j = i + 1; j < e; ++j) {
        const auto d = static_cast<std::uint32_t>(std::popcount(p ^ sorted[j]));
        if (d <= bound) found(std::min(index[i], index[j]), std::max(index[i], index[j]), d);
      }
    }
    b = e;
  }
}

// Built twice, with the POPCNT instruction where the CPU has it and without:
// without it each comparison calls a library function.
__attribute__((target_clones("popcnt", "default"))) void search_rows(const std::vector<std::uint64_t>& prints,
                                                                     const std::vector<std::uint32_t>& reps,
                                                                     std::size_t from, std::size_t to, unsigned bound,
                                                                     std::vector<std::uint64_t>& best) {
  constexpr std::size_t kBlock = 256;
  const std::size_t m = prints.size();
  for (std::size_t i = from; i < to; ++i) {
    const std::uint64_t fi = prints[i];
    std::uint64_t row_best = kNoNear;
    for (std::size_t b = i + 1; b < m; b += kBlock) {
      const std::size_t e = std::min(m, b + kBlock);
      // A branch-free pass first: most blocks hold no near print.
      unsigned near = 0;
      for (std::size_t j = b; j < e; ++j)
        near |= static_cast<unsigned>(std::popcount(fi ^ prints[j]) <= static_cast<int>(bound));
      if (!near) continue;
      for (std::size_t j = b; j < e; ++j) {
        const auto d = static_cast<std::uint32_t>(std::popcount(fi ^ prints[j]));
        if (d > bound) continue;
        // A pair is visited once, from its lower row, so both ends are updated here. Taking the
        // minimum relies on kNoNear not being below any packed value.
        best[j] = std::min(best[j], pack_near(d, reps[i]));
        row_best = std::min(row_best, pack_near(d, reps[j]));
      }
    }
    best[i] = std::min(best[i], row_best);
  }
}

// Row boundaries that cut the m(m-1)/2 pairs into about `chunks` equal parts.
std::vector<std::size_t> chunk_rows(std::size_t m, std::size_t chunks) {
  const double pairs = static_cast<double>(m) * static_cast<double>(m - 1) / 2.0;
  std::vector<std::size_t> bounds{0};
  double running = 0;
  for (std::size_t i = 1; i <= m; ++i) {
    running += static_cast<double>(m - i);
    // Row i is compared with the m - 1 - i rows after it, so early chunks get fewer rows. For m =
    // 5 and 2 chunks the bounds are 0, 2, 4, 5, so callers must take the chunk count from the
    // result.
    if (static_cast<double>(bounds.size()) * pairs <= static_cast<double>(chunks) * running) bounds.push_back(i);
  }
  if (bounds.back() != m) bounds.push_back(m);
  return bounds;
}

}  // namespace

double all_pairs_cost(std::size_t m) {
  const double md = static_cast<double>(m);
  return md * (md - 1) / 2 * kPerPair;
}

KeyTables plan_key_tables(unsigned bound, std::size_t m) {
  KeyTables best;
  for (unsigned parts = 1; parts <= 64; ++parts) {
    // Blocks may not outnumber the bits of the shortest part, or some would be empty. A bound of
    // 64 or more leaves no valid split, and the plan comes back without masks.
    const unsigned shortest = 64 / parts, most = bound / parts;
    for (unsigned blocks = most + 1; blocks <= shortest; ++blocks) {
      // The number of choices does not shrink as blocks grow, so larger block counts would break
      // the limit too.
      if (parts * choose(blocks, blocks - most) > kMaxTables) break;
      auto t = key_tables(bound, parts, blocks, m);
      if (best.masks.empty() || t.cost < best.cost) best = std::move(t);
    }
  }
  return best;
}

// Calls found for near pairs, from several threads at once and possibly more than once for a pair
// that shares buckets in several tables. A budget of 0 means no limit. On false, found may already
// have received some of the pairs. Positions are 32-bit, so the number of prints must fit.
bool each_near_pair(const std::vector<std::uint64_t>& prints, unsigned bound, const KeyTables& tables, unsigned workers,
                    double budget, const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)>& found) {
  if (tables.masks.empty()) return false;
  const std::size_t m = prints.size();
  std::atomic<std::size_t> next{0};
  std::atomic<double> spent{0};
  std::atomic<bool> over{false};
  auto work = [&] {
    std::vector<std::uint32_t> ends;
    std::vector<std::uint64_t> sorted(m);
    std::vector<std::uint32_t> index(m);
    for (std::size_t t; !over && (t = next.fetch_add(1)) < tables.masks.size();) {
      const Table table = table_of(tables.masks[t]);
      ends.assign(std::size_t{1} << table.bits, 0);
      for (const auto p : prints) ++ends[key_of(table, p)];
      double pairs = 0;
      std::uint32_t at = 0;
      for (auto& e : ends) {
        pairs += 0.5 * e * (static_cast<double>(e) - 1);
        at += e;
        // Counts 2, 0, 3 become starts 0, 2, 2; placing the prints advances them to 2, 2, 5, the
        // bucket ends that check_buckets expects.
        e = at - e;  // where the bucket starts, until the prints are placed
      }
      if (budget > 0) {
        // fetch_add returns the sum before this table, so pairs is added again. The test comes
        // before the comparisons, which are the costly step on crowded buckets.
        if (spent.fetch_add(pairs) + pairs > budget) {
          over = true;
          return;
        }
      }
      for (std::uint32_t i = 0; i < m; ++i) {
        const std::uint32_t slot = ends[key_of(table, prints[i])]++;
        sorted[slot] = prints[i];
        index[slot] = i;
      }
      check_buckets(ends, sorted.data(), index.data(), bound, found);
    }
  };
  {
    const auto w = static_cast<unsigned>(
        std::clamp<std::size_t>(std::min<std::size_t>(workers, kMaxTableWorkers), 1, tables.masks.size()));
    // The jthreads join at the end of this scope, so `over` is final when it is read below.
    std::vector<std::jthread> pool;
    for (unsigned id = 1; id < w; ++id) pool.emplace_back(work);
    work();
  }
  return !over;
}

std::vector<std::uint64_t> nearest_by_all_pairs(const std::vector<std::uint64_t>& prints,
                                                const std::vector<std::uint32_t>& reps, unsigned bound, unsigned w) {
  const std::size_t m = prints.size();
  if (m < 2) return std::vector<std::uint64_t>(m, kNoNear);
  // Sixteen chunks per worker let a thread that finishes early take more work. w must be at least
  // 1, as the calling thread fills best[0].
  const auto bounds = chunk_rows(m, std::size_t{16} * w);
  const std::size_t chunks = bounds.size() - 1;
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::uint64_t>> best(w);
  auto work = [&](unsigned id) {
    // Each worker writes its own array, which needs no locking but costs 8 bytes per print per
    // worker; the minimum merges them afterwards.
    best[id].assign(m, kNoNear);
    for (std::size_t c; (c = next.fetch_add(1)) < chunks;)
      search_rows(prints, reps, bounds[c], bounds[c + 1], bound, best[id]);
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned id = 1; id < w; ++id) threads.emplace_back(work, id);
    work(0);
  }
  for (unsigned id = 1; id < w; ++id)
    for (std::size_t i = 0; i < m; ++i) best[0][i] = std::min(best[0][i], best[id][i]);
  return std::move(best[0]);
}

std::vector<std::uint64_t> nearest_by_key_tables(const std::vector<std::uint64_t>& prints,
                                                 const std::vector<std::uint32_t>& reps, unsigned bound,
                                                 unsigned workers, bool always) {
  const std::size_t m = prints.size();
  const KeyTables tables = plan_key_tables(bound, m);
  if (tables.masks.empty() || (!always && tables.cost >= all_pairs_cost(m))) return {};
  std::vector<std::uint64_t> best(m, kNoNear);
  auto lower = [&](std::uint32_t i, std::uint64_t value) {
    std::atomic_ref<std::uint64_t> at(best[i]);
    std::uint64_t now = at.load(std::memory_order_relaxed);
    // A failed exchange reloads `now`, so the loop ends once the value is stored or a lower one is
    // there. Relaxed order is enough, since best is read only after the workers have joined, and a
    // repeated pair changes nothing.
    while (value < now && !at.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
    }
  };
  // Prints crowded together fill a few buckets: comparing every pair is
  // then as quick.
  const double budget = always ? 0 : static_cast<double>(m) * static_cast<double>(m - 1) / 16;
  const bool done =
      each_near_pair(prints, bound, tables, workers, budget, [&](std::uint32_t i, std::uint32_t j, std::uint32_t d) {
        lower(i, pack_near(d, reps[j]));
        lower(j, pack_near(d, reps[i]));
      });
  // The partial results are dropped, as tables not yet searched could hold nearer prints.
  if (!done) return {};
  return best;
}

}  // namespace brinvalk::analysis::dup
