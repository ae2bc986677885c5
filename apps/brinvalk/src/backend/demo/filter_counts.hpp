#pragma once
// Counting the demo filters over a range of page indexes.
#include <functional>
#include <cstdint>
#include <vector>

namespace brinvalk::backend::demo {

// One counter per demo catalogue row: the pages of [first, end) it selects.
// From 40,000 pages on the range is split over 8 threads. A `cancelled` answering true
// ends the count early (the result is then incomplete).
std::vector<std::uint64_t> count_filters(std::uint64_t first, std::uint64_t end,
                                         const std::function<bool()>& cancelled = {});

}  // namespace brinvalk::backend::demo
