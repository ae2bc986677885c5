/*
 * Puts headers of equal name side by side, names by first appearance and values in their old
 * order: a, b, a becomes a, a, b.
 */
#include "brinvalk/core/records/header_groups.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

namespace brinvalk::core {

HeaderList grouped_by_name(HeaderList headers) {
  std::vector<std::size_t> group(headers.size());
  {
    // The keys are views into `headers`, so the map ends with this block, before the headers are
    // moved out.
    boost::unordered_flat_map<std::string_view, std::size_t> first_seen;
    first_seen.reserve(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i)
      group[i] = first_seen.try_emplace(headers[i].first, first_seen.size()).first->second;
  }
  std::vector<std::size_t> order(headers.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return group[a] < group[b]; });
  HeaderList out;
  out.reserve(headers.size());
  for (std::size_t i : order) out.push_back(std::move(headers[i]));
  return out;
}

}  // namespace brinvalk::core
