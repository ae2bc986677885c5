#pragma once
// Sort keys of the pages table's columns, by column position (the same
// positions as the live table).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brinvalk::backend::demo {

using SortKey = std::variant<double, std::string>;

// None: the column does not sort.
std::optional<SortKey> page_sort_key(std::uint64_t index, std::uint64_t pages, std::uint8_t column);

}  // namespace brinvalk::backend::demo
