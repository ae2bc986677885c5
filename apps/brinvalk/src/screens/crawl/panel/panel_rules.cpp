/*
 * Works out what the right panel shows without touching its widgets: tab order, labels, icons and
 * width, and the figures and paths its tabs use. The tab functions build on each other:
 * right_tab_order decides which tabs exist, effective_right_tab checks a stored choice against it,
 * and right_panel_width measures the labels of that same order. The rest are independent functions
 * of their arguments that keep no state.
 */
#include "screens/crawl/panel/panel_rules.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/text_width.hpp"
#include "ui/icons.hpp"
#include "ui/tab_strip.hpp"

namespace brinvalk::desktop::screens::crawl {

std::vector<RightTab> right_tab_order(bool has_log_data) {
  if (has_log_data) return {RightTab::Summary, RightTab::Bots, RightTab::Findings, RightTab::Folders, RightTab::Speed};
  return {RightTab::Summary, RightTab::Findings, RightTab::Folders, RightTab::Speed};
}

RightTab effective_right_tab(RightTab stored, bool has_log_data) {
  const auto order = right_tab_order(has_log_data);
  return std::find(order.begin(), order.end(), stored) != order.end() ? stored : RightTab::Summary;
}

std::string_view right_tab_key(RightTab tab) {
  switch (tab) {
    case RightTab::Findings: return "crawl.right_tab.issues";
    case RightTab::Bots: return "crawl.right_tab.bots";
    case RightTab::Folders: return "crawl.right_tab.structure";
    case RightTab::Speed: return "crawl.right_tab.timings";
    default: return "crawl.right_tab.overview";
  }
}

std::string_view right_tab_icon(RightTab tab) {
  switch (tab) {
    case RightTab::Findings: return "triangle-alert";
    case RightTab::Bots: return "bot";
    case RightTab::Folders: return "folder-tree";
    case RightTab::Speed: return "timer";
    default: return "layout-dashboard";
  }
}

std::string_view folder_row_icon(bool has_children, bool expanded) {
  // Having no children is tested first, so a childless top-level folder shows the dot although it
  // counts as expanded.
  return !has_children ? "dot" : expanded ? "folder-open" : "folder";
}

std::string right_tab_label(RightTab tab) { return i18n::translate_key(right_tab_key(tab)); }

float right_panel_width(bool has_log_data, const QFont& font) {
  float estimated = 17;
  float measured = 1;  // the panel's left border
  for (RightTab t : right_tab_order(has_log_data)) {
    // Labels come translated, so the width has to be worked out again after a language change.
    const std::string label = right_tab_label(t);
    estimated += ui::estimate_text_width(label, 12) * 1.06f + 34;  // no count; every tab has an icon
    // The strip's own measure: the estimate falls short of it for some labels
    // (five English tabs by 4 px), and the strip then hides two of them.
    measured += ui::tab_label_width({label, std::nullopt, ui::lucide_icon(right_tab_icon(t), QColor(), 16), std::nullopt},
                                    font, 12);
  }
  // The upper bound is applied last and wins: measures of 300 and 320 give 340, while a strip
  // measured at 700 still gets 680.
  return std::min(std::max({estimated, measured, 340.0f}), 680.0f);
}

SpeedTotals speed_totals(const std::vector<backend::ResponseBucket>& buckets) {
  SpeedTotals t;
  for (const auto& b : buckets) {
    t.urls += b.count;
    // Only the lower bound counts: a bucket from 1000 to 3000 ms would add to urls but not to
    // slow.
    if (b.from_ms >= 2000) t.slow += b.count;
  }
  return t;
}

bool speed_chart_empty(const std::vector<backend::ResponseBucket>& buckets) {
  // Also true for an empty list.
  return std::all_of(buckets.begin(), buckets.end(), [](const auto& b) { return b.count == 0; });
}

std::string folder_path(std::string_view parent, std::string_view name) {
  // "" and "blog" give "/blog/"; "/blog/" and "/2024" give "/blog/2024/". The opened set is
  // matched by exact text, so each spelling of the slashes must end in the same path.
  std::string path(parent.empty() ? "/" : parent);
  if (!path.ends_with('/')) path += '/';
  while (name.starts_with('/')) name.remove_prefix(1);
  path += name;
  if (!path.ends_with('/')) path += '/';
  return path;
}

std::uint64_t folder_scale(const std::vector<backend::StructureNode>& top) {
  std::uint64_t most = 0;
  for (const auto& n : top) most = std::max(most, n.pages);
  // The floor of 1 matters because FolderTreeModel divides by this.
  return std::max<std::uint64_t>(most, 1);
}

std::string bot_error_share(std::uint64_t errors, std::uint64_t hits) {
  const std::string count = " (" + i18n::format_count(errors) + ")";
  // Without hits there is no share to divide out, so a dash takes its place. 3 errors in 200 hits
  // give "1.5% (3)".
  if (hits == 0) return "\u2013" + count;
  // The share with a point, as the bot-hits table writes the same figure.
  return ui::fixed_decimals(static_cast<double>(errors) * 100.0 / static_cast<double>(hits), 1) + "%" + count;
}

}  // namespace brinvalk::desktop::screens::crawl
