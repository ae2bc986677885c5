/*
 * Answers questions about the results tabs: their order, group, label, icon and filter codes. The
 * functions keep no state and work from the two tables here and from tab_groups() and
 * group_tabs(). Those that look for a tab fall back to the first position when it is in no group,
 * so their result does not prove that the tab was found.
 */
#include "screens/crawl/results_tabs.hpp"

#include <algorithm>

#include "brinvalk/core/json/enums.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using core::TabId;
// Indexed by the numeric value of TabId, so the order must follow the enum. A missing entry at the
// end would compile and leave an empty label.
constexpr std::array<std::string_view, core::kTabCount> kOpenedLabels{
    "Internal", "External",   "Security",        "HTTP status",   "Internal",      "Titles",
    "Meta description", "Meta keywords", "H1", "H2",          "Content",       "Images",
    "Canonicals", "Robots rules", "Hreflang",     "JavaScript",    "Links",         "Mobile",
    "Structured data", "Social", "Sitemaps",      "Mobile",        "Accessibility", "HTML structure",
    "Text finder", "Text finder", "Text finder",  "Performance",   "AI readiness",  "Bot hits"};

constexpr std::array<std::string_view, core::kTabCount> kIcons{
    "house",     "globe",      "shield-check", "activity",   "link-2",  "heading",        "text-quote",
    "tags",      "heading-1",  "heading-2",    "file-text",  "image",   "copy-check",     "bot",
    "languages", "braces",     "link",         "zap",        "code-xml", "share-2",       "map",
    "smartphone", "accessibility", "badge-check", "search",  "pickaxe", "square-terminal", "gauge",
    "sparkles",  "bot"};

}  // namespace

std::vector<ResultsTab> all_group_tabs() {
  std::vector<ResultsTab> all;
  for (std::size_t g = 0; g < tab_groups().size(); ++g) {
    const auto tabs = group_tabs(g);
    all.insert(all.end(), tabs.begin(), tabs.end());
  }
  return all;
}

std::size_t group_of(ResultsTab tab) {
  for (std::size_t g = 0; g < tab_groups().size(); ++g) {
    const auto tabs = group_tabs(g);
    if (std::find(tabs.begin(), tabs.end(), tab) != tabs.end()) return g;
  }
  // A tab in no group also gives 0, the same as a member of the first group.
  return 0;
}

std::size_t position_in_group(ResultsTab tab) {
  const auto members = group_tabs(group_of(tab));
  const auto it = std::find(members.begin(), members.end(), tab);
  return it == members.end() ? 0 : static_cast<std::size_t>(it - members.begin());
}

// Several ids share one visible tab; for example, CustomExtraction and CustomJs both appear as
// CustomSearch. Other ids stand for themselves.
core::TabId shown_tab(TabId tab) {
  switch (tab) {
    case TabId::Url: return TabId::Internal;
    case TabId::Amp: return TabId::Mobile;
    case TabId::CustomExtraction:
    case TabId::CustomJs: return TabId::CustomSearch;
    default: return tab;
  }
}

std::string all_filter_id(TabId tab) { return std::string(core::json::enum_word(tab)) + ".all"; }

// There is no range check, so the id must be below kTabCount.
std::string_view opened_tab_label(TabId tab) { return kOpenedLabels[static_cast<std::size_t>(tab)]; }

std::string_view tab_icon(ResultsTab tab) {
  // The three named tabs are matched before the table is consulted; any other value beyond the
  // table gives an empty name.
  switch (tab) {
    case kImportedTab: return "upload";
    case kBrokenTab: return "unlink";
    case kOpportunitiesTab: return "link";
    default: return tab < kIcons.size() ? kIcons[tab] : std::string_view{};
  }
}

ResultsTab step_tab(ResultsTab current, int step) {
  const auto all = all_group_tabs();
  const auto it = std::find(all.begin(), all.end(), current);
  const long pos = it == all.end() ? 0 : it - all.begin();
  const long n = static_cast<long>(all.size());
  // The remainder of a negative number is negative in C++, hence the added n. With 27 tabs, one
  // step back from position 0 gives -1, then 26, the last tab. The list must not be empty, or this
  // divides by zero.
  return all[static_cast<std::size_t>(((pos + step) % n + n) % n)];
}

// The match is exact, and an id not listed here gives 255.
std::uint8_t log_filter_code(std::string_view filter_id) {
  if (filter_id == "logs.hit_not_in_crawl") return 3;
  if (filter_id == "logs.indexable_never_hit") return 4;
  if (filter_id == "logs.bot_error") return 5;
  if (filter_id == "logs.hit_despite_robots") return 8;
  return 255;
}

}  // namespace brinvalk::desktop::screens::crawl
