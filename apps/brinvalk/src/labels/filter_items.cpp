/*
 * Builds the crawl screen's filter list once and answers every lookup from it. The list joins the
 * analysis catalogue with generated "All" entries, tab by tab, and is never changed afterwards, so
 * the pointers handed out stay valid while the process runs. On top of it, some tabs take over the
 * filters of tabs that have no place of their own in a group, and groups turn into strips of view
 * codes.
 */
#include "labels/filter_items.hpp"

#include <string>

#include "brinvalk/analysis/bots.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::screens::crawl {

namespace {

using core::TabId;

constexpr std::string_view kOpportunities = "links.internal_link_opportunities";

struct FilterList {
  std::vector<std::string> generated_ids;  // stable storage for the ".all" ids
  std::vector<FilterItem> items;
};

FilterList build() {
  // These are raw TabId values in display order: 27 is moved up between 21 and 22. A new tab has
  // to be added here, or its filters never reach the list.
  std::vector<int> order;
  for (int t = 0; t <= 21; ++t) order.push_back(t);
  order.push_back(27);
  for (int t = 22; t <= 26; ++t) order.push_back(t);
  order.push_back(28);
  order.push_back(29);

  FilterList list;
  // The generated items refer to the text of these strings. Growing the vector would move the
  // strings and leave those references dangling, so room for one id per tab is reserved before the
  // first is added.
  list.generated_ids.reserve(order.size());
  for (int t : order) {
    auto tab = static_cast<TabId>(t);
    std::string all = std::string(analysis::tab_name(tab)) + ".all";
    // A tab whose catalogue entries already include an ".all" gets no second one, which keeps that
    // id unique.
    if (!analysis::find_filter(all)) {
      list.generated_ids.push_back(all);
      list.items.push_back({list.generated_ids.back(), "All", "", "", tab, analysis::FilterKind::Error,
                            analysis::FilterPriority::Low, false});
    }
    for (const auto& d : analysis::catalogue())
      if (d.tab == tab) list.items.push_back(d);
  }
  return list;
}

// The static local is initialised on the first call, and C++ guarantees that this happens once
// even when several threads arrive together.
const FilterList& the_list() {
  static const FilterList list = build();
  return list;
}

void add_tab(std::vector<const FilterItem*>& out, TabId tab, bool absorbed) {
  for (const auto& item : filter_items()) {
    // The opportunities finding is left out of the drop-downs; it has a view code of its own in
    // the strip of the links group.
    if (item.tab != tab || item.id == kOpportunities) continue;
    // The absorbing tab already brings its own "All"; a second one would stand in the middle of
    // its list.
    if (absorbed && item.id.ends_with(".all")) continue;
    out.push_back(&item);
  }
}

}  // namespace

const std::vector<FilterItem>& filter_items() { return the_list().items; }

const FilterItem* find_filter_item(std::string_view id) {
  for (const auto& item : filter_items())
    if (item.id == id) return &item;
  return nullptr;
}

std::vector<const FilterItem*> filter_items_for_tab(TabId tab) {
  std::vector<const FilterItem*> out;
  add_tab(out, tab, false);
  // Url, Amp, CustomExtraction and CustomJs appear in no tab group, so these cases are what brings
  // their filters into the groups' tabs.
  switch (tab) {
    case TabId::Internal: add_tab(out, TabId::Url, true); break;
    case TabId::Mobile: add_tab(out, TabId::Amp, true); break;
    case TabId::CustomSearch:
      add_tab(out, TabId::CustomExtraction, true);
      add_tab(out, TabId::CustomJs, true);
      break;
    default: break;
  }
  return out;
}

std::string filter_item_label(std::string_view name, std::uint64_t count) {
  return i18n::translate_key("crawl.filter.item", std::nullopt,
                             {{"name", std::string(name)}, {"count", i18n::format_count(count)}});
}

const std::array<TabGroup, 9>& tab_groups() {
  using enum TabId;
  static const std::array<TabGroup, 9> groups = {{
      {"pages", {Internal, External}, "layers"},
      {"on_page", {PageTitles, MetaDescription, H1, H2, Content, Images, MetaKeywords}, "file-text"},
      {"indexing", {Directives, Canonicals, Sitemaps, Hreflang}, "map"},
      {"links", {Links}, "link"},
      {"server", {ResponseCodes, Security, Logs}, "server"},
      {"rendering", {JavaScript, Performance, Accessibility, Mobile}, "app-window"},
      {"markup", {StructuredData, Social, Validation}, "code-xml"},
      {"geo", {Geo}, "sparkles"},
      {"your_rules", {CustomSearch}, "search"},
  }};
  return groups;
}

// Tab values end at 29 and the extra views start at 30, so both fit in one byte without clashing.
// The extra views follow directly after their tab: "pages" gives Internal, External, 30.
std::vector<std::uint8_t> tab_group_views(std::size_t group) {
  std::vector<std::uint8_t> views;
  if (group >= tab_groups().size()) return views;
  for (TabId tab : tab_groups()[group].tabs) {
    views.push_back(static_cast<std::uint8_t>(tab));
    if (tab == TabId::External) views.push_back(kImportedView);
    if (tab == TabId::Links) {
      views.push_back(kBrokenLinksView);
      views.push_back(kOpportunitiesView);
    }
  }
  return views;
}

std::string_view bot_display_name(std::string_view id) { return analysis::logs::bot_display_name(id); }

}  // namespace brinvalk::desktop::screens::crawl
