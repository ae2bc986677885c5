// Every icon a crawl-screen strip, a Folders row or the configuration's sections name is
// one the program ships: a missing file draws no icon and warns nowhere.
#include <gtest/gtest.h>

#include "labels/filter_items.hpp"
#include "screens/config/sections.hpp"
#include "screens/crawl/detail/detail_texts.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/results_tabs.hpp"
#include "ui/icons.hpp"

namespace brinvalk::desktop::screens {
namespace {

bool ships(std::string_view name) { return !ui::lucide_icon(name, Qt::black, 16).isNull(); }

TEST(IconNames, EveryStripAndSectionIconShips) {
  for (crawl::ResultsTab tab = 0; tab <= crawl::kOpportunitiesTab; ++tab)
    EXPECT_TRUE(ships(crawl::tab_icon(tab))) << int(tab) << " " << crawl::tab_icon(tab);
  for (const auto& group : crawl::tab_groups()) EXPECT_TRUE(ships(group.icon)) << group.icon;
  for (std::uint8_t r = 0; r <= 4; ++r) {
    const auto icon = crawl::right_tab_icon(static_cast<crawl::RightTab>(r));
    EXPECT_TRUE(ships(icon)) << icon;
  }
  for (std::size_t d = 0; d < crawl::detail::kDetailTabCount; ++d) {
    const auto icon = crawl::detail::detail_tab_icon(static_cast<crawl::detail::DetailTab>(d));
    EXPECT_TRUE(ships(icon)) << icon;
  }
  for (bool children : {false, true})
    for (bool open : {false, true}) EXPECT_TRUE(ships(crawl::folder_row_icon(children, open))) << children << open;
  for (std::uint32_t s = 0; s < 12; ++s) EXPECT_TRUE(ships(config::section_icon(s))) << config::section_icon(s);
}

}  // namespace
}  // namespace brinvalk::desktop::screens
