/*
 * Counts how many pages of an index range each filter selects by regenerating the traits of every
 * page and testing all rows. Small ranges run on the calling thread; larger ones are split into
 * chunks with separate counters that are summed after the threads have joined.
 */
#include "backend/demo/filter_counts.hpp"

#include <thread>

#include "backend/demo/filter_catalogue.hpp"

namespace brinvalk::backend::demo {
namespace {

constexpr std::uint64_t kParallelFrom = 40000;
constexpr unsigned kWorkers = 8;

void count_range(std::uint64_t first, std::uint64_t end, std::vector<std::uint64_t>& counts,
                 const std::function<bool()>& cancelled) {
  const std::size_t rows = counts.size();
  for (std::uint64_t i = first; i < end; ++i) {
    // Polled at multiples of 4096 to keep it cheap. In a split count several threads call it at
    // once, so it must tolerate that.
    if ((i & 4095) == 0 && cancelled && cancelled()) return;
    const PageTraits t = page_traits_for_index(i);
    for (std::size_t k = 0; k < rows; ++k) counts[k] += filter_matches(t, k);
  }
}

}  // namespace

std::vector<std::uint64_t> count_filters(std::uint64_t first, std::uint64_t end, const std::function<bool()>& cancelled) {
  const std::size_t rows = filter_catalogue().defs.size();
  std::vector<std::uint64_t> total(rows, 0);
  if (end <= first) return total;
  if (end - first < kParallelFrom) {
    count_range(first, end, total, cancelled);
    return total;
  }
  // Rounded up so that eight chunks cover the range: 40001 pages give seven chunks of 5001 and a
  // last one of 4994.
  const std::uint64_t chunk = (end - first + kWorkers - 1) / kWorkers;
  std::vector<std::vector<std::uint64_t>> parts(kWorkers, std::vector<std::uint64_t>(rows, 0));
  {
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < kWorkers; ++w) {
      const std::uint64_t a = std::min(end, first + w * chunk), b = std::min(end, a + chunk);
      workers.emplace_back([a, b, &part = parts[w], &cancelled] { count_range(a, b, part, cancelled); });
    }
  }
  for (const auto& part : parts)
    for (std::size_t k = 0; k < rows; ++k) total[k] += part[k];
  return total;
}

}  // namespace brinvalk::backend::demo
