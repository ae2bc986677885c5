#pragma once
// The right panel's rules apart from its widgets: which tabs it shows and
// how wide it wants to be, the speed totals, folder paths and bot figures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>

#include "backend/records.hpp"
#include "screens/crawl/screen_state.hpp"

namespace brinvalk::desktop::screens::crawl {

// Summary, (Bots,) Findings, Folders, Speed.
std::vector<RightTab> right_tab_order(bool has_log_data);
// The stored tab when the order holds it, else Summary.
RightTab effective_right_tab(RightTab stored, bool has_log_data);
std::string_view right_tab_key(RightTab tab);
std::string_view right_tab_icon(RightTab tab);
// A Folders row: the open or closed folder, a dot for a folder without children.
std::string_view folder_row_icon(bool has_children, bool expanded);
std::string right_tab_label(RightTab tab);
// The natural width of the panel for its tab strip, 340 to 680 px: at least
// what the strip measures its tabs at in `font`, so that none of them goes
// under "All tabs".
float right_panel_width(bool has_log_data, const QFont& font);

struct SpeedTotals {
  std::uint64_t urls = 0;
  std::uint64_t slow = 0;  // answered in 2 s or more
};
// Slow counts the buckets whose lower bound is 2000 ms or more, whatever
// the number of buckets.
SpeedTotals speed_totals(const std::vector<backend::ResponseBucket>& buckets);
// No bucket counts a URL: the tab shows its empty state.
bool speed_chart_empty(const std::vector<backend::ResponseBucket>& buckets);

// The full path of a folder below `parent` ("" for a top-level folder):
// "/blog/2024/". Names may come with or without their trailing "/".
std::string folder_path(std::string_view parent, std::string_view name);
// The largest top-level count, at least 1.
std::uint64_t folder_scale(const std::vector<backend::StructureNode>& top);

// "1.5% (3)", or "– (0)" for a bot with no hits.
std::string bot_error_share(std::uint64_t errors, std::uint64_t hits);

}  // namespace brinvalk::desktop::screens::crawl
