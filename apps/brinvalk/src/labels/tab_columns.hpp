#pragma once
// Which crawl-table columns each results tab shows, in screen order; the
// export of the current view writes the same list.
#include <vector>

#include "brinvalk/core/tab_id.hpp"
#include "labels/crawl_columns.hpp"

namespace brinvalk::desktop::app {

// Always starts with the address column.
std::vector<ui::CrawlColumn> tab_columns(core::TabId tab);

}  // namespace brinvalk::desktop::app
