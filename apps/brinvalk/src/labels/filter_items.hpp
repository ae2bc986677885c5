#pragma once
// The entries of the crawl screen's filter drop-downs, the nine tab groups
// and the views each group shows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"

namespace brinvalk::desktop::screens::crawl {

// A catalogue entry, or a generated "<tab>.all" entry labelled "All".
using FilterItem = analysis::FilterDef;

// Built once per process, by tab (performance right after mobile).
const std::vector<FilterItem>& filter_items();
const FilterItem* find_filter_item(std::string_view id);
// The tab's own items, then those of the tabs it absorbs (without their
// ".all"); never "links.internal_link_opportunities".
std::vector<const FilterItem*> filter_items_for_tab(core::TabId tab);
// "<name>  (<count>)" in English: a filter choice with its count.
std::string filter_item_label(std::string_view name, std::uint64_t count);

// Crawl-screen views beyond the thirty tabs.
inline constexpr std::uint8_t kImportedView = 30;
inline constexpr std::uint8_t kBrokenLinksView = 31;
inline constexpr std::uint8_t kOpportunitiesView = 32;

struct TabGroup {
  std::string_view id;  // label: "crawl.tab_group." + id
  std::vector<core::TabId> tabs;
  std::string_view icon;  // Lucide icon name
};
const std::array<TabGroup, 9>& tab_groups();
// View codes of a group's strip, in order; empty for an index out of range.
std::vector<std::uint8_t> tab_group_views(std::size_t group);

// The bot's usual written name, or the id itself.
std::string_view bot_display_name(std::string_view id);

}  // namespace brinvalk::desktop::screens::crawl
