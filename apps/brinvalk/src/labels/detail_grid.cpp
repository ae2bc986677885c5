/*
 * Caps a detail box at 400 rows and words a notice when some are left out.
 */
#include "labels/detail_grid.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::ui {

DetailGridPlan plan_detail_grid(std::size_t items, std::size_t total) {
  DetailGridPlan plan;
  plan.shown = std::min(items, kDetailGridMaxRows);
  // With 10 items and a total of 0, both numbers become 10 and no notice appears.
  plan.total = std::max(items, total);
  if (plan.shown < plan.total)
    plan.notice = i18n::translate_key("crawl.grid.truncated", std::nullopt,
                                      {{"shown", i18n::format_count(plan.shown)}, {"total", i18n::format_count(plan.total)}});
  return plan;
}

}  // namespace brinvalk::desktop::ui
