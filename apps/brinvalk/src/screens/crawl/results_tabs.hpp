#pragma once
// The results area's tabs: the 30 crawl tabs plus the imported-data,
// broken-links and link-opportunities tables, placed in the nine groups of
// `labels/filter_items.hpp`.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/tab_id.hpp"
#include "labels/filter_items.hpp"

namespace brinvalk::desktop::screens::crawl {

// 0-29: TabId; 30 imported data, 31 broken links, 32 link opportunities.
using ResultsTab = std::uint8_t;
inline constexpr ResultsTab kImportedTab = kImportedView;
inline constexpr ResultsTab kBrokenTab = kBrokenLinksView;
inline constexpr ResultsTab kOpportunitiesTab = kOpportunitiesView;
inline constexpr ResultsTab kBotHitsTab = static_cast<ResultsTab>(core::TabId::Logs);

// The tabs of a group in strip order (0-8).
inline std::vector<ResultsTab> group_tabs(std::size_t group) { return tab_group_views(group); }
// Every group's tabs, group after group.
std::vector<ResultsTab> all_group_tabs();

// The group holding the tab, Pages (0) for tabs of no group.
std::size_t group_of(ResultsTab tab);
// The tab's position within its group, 0 when it is not in it.
std::size_t position_in_group(ResultsTab tab);

// The tab the pages table shows for a selected one (url under internal, amp
// under mobile, the custom extractions under the text finder).
core::TabId shown_tab(core::TabId tab);
// "internal.all".
std::string all_filter_id(core::TabId tab);
// The untranslated label remembered for an opened tab ("Internal", "Text finder").
std::string_view opened_tab_label(core::TabId tab);
std::string_view tab_icon(ResultsTab tab);

// The next tab of `all_group_tabs` by `step`, wrapping both ways; a current
// tab missing from the list counts as the first.
ResultsTab step_tab(ResultsTab current, int step);

// The bot-hits filter code of a "logs." filter id; 255 keeps the table's own.
std::uint8_t log_filter_code(std::string_view filter_id);

}  // namespace brinvalk::desktop::screens::crawl
