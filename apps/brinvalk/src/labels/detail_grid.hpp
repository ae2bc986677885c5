#pragma once
// How many rows a detail box of the URL panel lists, and its notice.
#include <cstddef>
#include <optional>
#include <string>

namespace brinvalk::desktop::ui {

inline constexpr std::size_t kDetailGridMaxRows = 400;

struct DetailGridPlan {
  std::size_t shown = 0;
  std::size_t total = 0;
  std::optional<std::string> notice;  // "Showing first 400 of 12,345 rows"
};

// The total is at least the number of items.
DetailGridPlan plan_detail_grid(std::size_t items, std::size_t total);

}  // namespace brinvalk::desktop::ui
