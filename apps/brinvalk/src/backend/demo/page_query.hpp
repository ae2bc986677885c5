#pragma once
// The pages a table query selects, and the sort keys of the pages table's
// columns by column position (the same positions as the live table).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::backend::demo {

using SortKey = std::variant<double, std::string>;

// None: the column does not sort.
std::optional<SortKey> page_sort_key(std::uint64_t index, std::uint64_t pages, std::uint8_t column);

// The indexes below `pages` that catalogue row `row` selects and whose URL
// contains `search` (lower-cased), in display order; an unsortable column
// leaves index order.
std::vector<std::uint32_t> scan_pages(std::uint64_t pages, std::size_t row, const std::string& search,
                                      const std::optional<TableSort>& sort);

}  // namespace brinvalk::backend::demo
