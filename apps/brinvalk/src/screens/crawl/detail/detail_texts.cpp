/*
 * Turns the crawl data of one URL into display-ready text: label and value rows, grid rows, tab
 * names and icons, cookie and JSON texts, and finding labels. The functions work only from their
 * arguments and the current translations, share no mutable state, and can be called in any order.
 * What ties them together is position: link_rows and resource_rows emit cells in the order in
 * which grid_columns lists the headers, and the tab tables are indexed by the numeric value of
 * DetailTab. Absent values mostly become kMissing, so a row stays in place even when there is
 * nothing to show.
 */
#include "screens/crawl/detail/detail_texts.hpp"

#include <algorithm>
#include <cmath>

#include "brinvalk/core/json/json.hpp"
#include "i18n/translate.hpp"
#include "labels/crawl_columns.hpp"
#include "labels/english_case.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "labels/text_width.hpp"
#include "ui/text_lists.hpp"

namespace brinvalk::desktop::screens::crawl::detail {
namespace {

std::string tr(std::string_view key) { return i18n::translate_key(key); }
std::string decimal(std::uint64_t n) { return std::to_string(n); }
// Only the first of several values is shown. A first value that is present but empty stays an
// empty text; kMissing means the list itself is empty.
std::string first_or_missing(const std::vector<std::string>& v) { return v.empty() ? std::string(kMissing) : v.front(); }

// A URL that is not in the map gives kMissing, while a stored status of 0 still prints as "0".
std::string status_of(const std::string& url, const StatusMap& status) {
  const auto it = status.find(url);
  return it == status.end() ? std::string(kMissing) : decimal(it->second);
}

// The fixed labels that property_sections uses, listed again so that key_column_width can measure
// them. A label added there but not here does not widen the column. Labels of plugin values are
// not measured.
constexpr std::string_view kKeyLabels[] = {
    "crawl.detail.address",      "crawl.detail.status",      "crawl.detail.content_type", "crawl.detail.size",
    "crawl.detail.response_time", "crawl.detail.indexability", "crawl.detail.crawl_depth", "crawl.detail.links",
    "crawl.detail.link_score",   "crawl.detail.redirects_to", "crawl.detail.title",        "crawl.detail.title_width",
    "crawl.detail.meta_description", "crawl.detail.h1",      "crawl.detail.h2",           "crawl.detail.canonical",
    "crawl.detail.meta_robots",  "crawl.detail.word_count",  "crawl.detail.language",     "crawl.detail.in_sitemap",
    "crawl.grid.duplicate_of",
};

}  // namespace

// The position in the table is the numeric value of the tab, so reordering the enum means
// reordering this table and the icons below. The value is used as an index without a check, so it
// must be a real tab.
std::string_view detail_tab_key(DetailTab tab) {
  static constexpr std::string_view keys[kDetailTabCount] = {
      "crawl.detail_tab.url_details", "crawl.detail_tab.serp",       "crawl.detail_tab.inlinks",
      "crawl.detail_tab.outlinks",    "crawl.detail_tab.content_grade", "crawl.detail_tab.ngrams",
      "crawl.detail_tab.resources",   "crawl.detail_tab.structured", "crawl.detail_tab.headers",
      "crawl.detail_tab.source",      "crawl.detail_tab.bot_hits"};
  return keys[static_cast<std::size_t>(tab)];
}

std::string_view detail_tab_icon(DetailTab tab) {
  static constexpr std::string_view icons[kDetailTabCount] = {
      "info", "search", "arrow-down-left", "arrow-up-right", "circle-check", "whole-word",
      "layers", "code-xml", "server", "file-code", "bot"};
  return icons[static_cast<std::size_t>(tab)];
}

// The loop adds the tabs with values 0 to 9. Bot hits, at index 10 in the tables above, comes in
// only with log data and goes second: 0, bot hits, 1, 2 and so on, eleven tabs in all.
std::vector<DetailTab> detail_tab_order(bool has_log_data) {
  std::vector<DetailTab> tabs;
  for (std::uint8_t i = 0; i < 10; ++i) tabs.push_back(static_cast<DetailTab>(i));
  if (has_log_data) tabs.insert(tabs.begin() + 1, DetailTab::BotHits);
  return tabs;
}

// Maps a chosen tab that the strip does not offer to one that it does. The choice itself is not
// changed, so bot hits can show again once log data is there.
DetailTab shown_detail_tab(DetailTab chosen, bool has_log_data) {
  return chosen == DetailTab::BotHits && !has_log_data ? DetailTab::Properties : chosen;
}

// Fits the widest translated label, with 6 percent and 4 pixels to spare, between 130 and 240. An
// estimate of 150 gives 163; one of 100 gives 110 and so stays at 130; one of 240 gives 258.4 and
// is cut to 240.
float key_column_width() {
  float width = 130;
  for (auto key : kKeyLabels) width = std::max(width, ui::estimate_text_width(tr(key), 14) * 1.06f + 4);
  return std::min(width, 240.0f);
}

StatusTone status_tone(std::uint16_t status) {
  if (status >= 200 && status < 300) return StatusTone::Success;
  if (status >= 300 && status < 400) return StatusTone::Info;
  if (status >= 400 && status < 500) return StatusTone::Warning;
  // Must come before the final return, which takes whatever is left: 1xx, 5xx and anything from
  // 600 up.
  if (status == 0) return StatusTone::Muted;
  return StatusTone::Danger;
}

// Two hops read like "301 → /a, 302 → /b", each status next to the location that hop pointed to.
// An empty chain gives an empty text.
std::string redirects_text(const std::vector<core::RedirectHop>& hops) {
  std::string out;
  for (const auto& hop : hops) {
    if (!out.empty()) out += ", ";
    out += decimal(hop.status) + " \u2192 " + hop.location;
  }
  return out;
}

std::string duplicate_text(const backend::SimilarPage& page) {
  const bool exact = page.similarity >= 1.0;  // NaN is near
  return page.url + " (" + tr(exact ? "crawl.duplicates.exact" : "crawl.duplicates.near") + ", " +
         ui::locale_fixed(page.similarity * 100, 1) + "%)";
}

// Rows are appended in the order they are to be read. The redirect, duplicate and plugin rows
// appear only when there is data for them; the other rows are always present.
PropertySections property_sections(const backend::UrlDetail& d) {
  const auto& r = d.record;
  const auto& f = r.fetch;
  PropertySections s;
  auto& a = s.page;
  a.push_back({tr("crawl.detail.address"), r.url});
  a.push_back({tr("crawl.detail.status"), decimal(f.status) + " " + ui::status_text(r), true});
  a.push_back({tr("crawl.detail.content_type"), f.content_type.value_or(std::string(kMissing))});
  a.push_back({tr("crawl.detail.size"), ui::format_bytes(f.size_bytes)});
  a.push_back({tr("crawl.detail.response_time"),
               i18n::translate_key("crawl.detail.ms", std::nullopt, {{"n", decimal(f.response_ms)}})});
  std::string indexability = ui::cell_text(r, ui::CrawlColumn::indexability);
  if (r.indexability_reason) indexability += " (" + i18n::indexability_reason_label(*r.indexability_reason) + ")";
  a.push_back({tr("crawl.detail.indexability"), indexability});
  a.push_back({tr("crawl.detail.crawl_depth"), decimal(r.depth)});
  // While the crawl runs the record's figures are not counted yet: the
  // links stored so far are what the Inlinks and Outlinks tabs list.
  a.push_back({tr("crawl.detail.links"),
               d.links_counted
                   ? i18n::translate_key("crawl.detail.links_value", std::nullopt,
                                         {{"inlinks", i18n::format_count(r.inlinks)},
                                          {"outlinks", i18n::format_count(r.outlinks)},
                                          {"external", i18n::format_count(r.external_outlinks)}})
                   : i18n::translate_key("crawl.detail.links_so_far", std::nullopt,
                                         {{"inlinks", i18n::format_count(d.inlinks_total)},
                                          {"outlinks", i18n::format_count(d.outlinks_total)}})});
  // Tests whether a score exists, not its value, so a score of 0 is shown as a number and not as
  // missing.
  a.push_back({tr("crawl.detail.link_score"),
               r.link_score ? ui::locale_fixed(*r.link_score, 1) : std::string(kMissing)});
  if (!f.redirect_chain.empty()) a.push_back({tr("crawl.detail.redirects_to"), redirects_text(f.redirect_chain)});

  auto& b = s.content;
  // Stands in when the record has no page data, so the lookups below need no check of their own.
  // It has to outlive the reference bound to it on the next line.
  const core::PageData empty;
  const core::PageData& data = r.data ? *r.data : empty;
  const bool has = r.data.has_value();
  b.push_back({tr("crawl.detail.title"), first_or_missing(data.titles)});
  b.push_back({tr("crawl.detail.title_width"), r.title_px ? decimal(*r.title_px) + "px" : std::string(kMissing)});
  b.push_back({tr("crawl.detail.meta_description"), first_or_missing(data.meta_descriptions)});
  b.push_back({tr("crawl.detail.h1"), first_or_missing(data.h1)});
  b.push_back({tr("crawl.detail.h2"), first_or_missing(data.h2)});
  b.push_back({tr("crawl.detail.canonical"), first_or_missing(data.canonicals)});
  b.push_back({tr("crawl.detail.meta_robots"), first_or_missing(data.directives.meta_robots)});
  b.push_back({tr("crawl.detail.word_count"), has ? i18n::format_count(data.word_count) : std::string(kMissing)});
  b.push_back({tr("crawl.detail.language"), data.lang.value_or(std::string(kMissing))});
  b.push_back({tr("crawl.detail.in_sitemap"), tr(r.in_sitemap ? "crawl.detail.yes" : "crawl.detail.no")});
  for (const auto& dup : d.similar) b.push_back({tr("crawl.grid.duplicate_of"), duplicate_text(dup)});
  for (const auto& v : d.plugin_values) b.push_back({v.plugin + " \u00B7 " + v.label, v.value});
  return s;
}

// Outlinks rows have seven cells and inlinks rows six, because only outlinks carry a status. The
// order must match the headers in grid_columns.
std::vector<GridRow> link_rows(const std::vector<core::Link>& links, bool outlinks, const StatusMap& status) {
  std::vector<GridRow> rows;
  rows.reserve(links.size());
  for (const auto& l : links) {
    GridRow row;
    row.push_back(outlinks ? l.to : l.from);
    if (outlinks) row.push_back(status_of(l.to, status));
    row.push_back(i18n::link_kind_label(l.kind));
    // A link without anchor text, such as one around an image, falls back to its alt text, and to
    // an empty cell if that is absent too.
    row.push_back(!l.anchor.empty() ? l.anchor : l.alt.value_or(std::string()));
    row.push_back(i18n::link_position_label(l.position));
    row.push_back(tr(l.nofollow ? "crawl.link.nofollow" : "crawl.link.follow"));
    row.push_back(i18n::path_type_label(l.path_type));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Keeps images, stylesheets, scripts and media and drops other kinds of link, so the result can be
// shorter than the input. The five cells follow the Assets headers in grid_columns.
std::vector<GridRow> resource_rows(const std::vector<core::Link>& links, const StatusMap& status) {
  using K = core::LinkKind;
  std::vector<GridRow> rows;
  for (const auto& l : links) {
    if (l.kind != K::Image && l.kind != K::Css && l.kind != K::Js && l.kind != K::Media) continue;
    rows.push_back({l.to, status_of(l.to, status), i18n::link_kind_label(l.kind), l.alt.value_or(std::string()),
                    i18n::link_position_label(l.position)});
  }
  return rows;
}

std::string assets_partial_note(std::uint64_t shown, std::uint64_t total) {
  return i18n::translate_key("crawl.detail.assets_partial", std::nullopt,
                             {{"shown", decimal(shown)}, {"total", i18n::format_count(total)}});
}

// Splits at the first semicolon, then at the first equals sign before it. "sid=a=b; Path=/;
// Secure" gives the name "sid" and the value "a=b  ·  Path=/; Secure". In "flag; Path=/" the
// equals sign belongs to an attribute, so the name is "flag" and the value holds just the
// separator and "Path=/".
std::pair<std::string, std::string> cookie_row(std::string_view cookie) {
  const auto semi = cookie.find(';');
  const std::string_view self = cookie.substr(0, semi);
  // Without a semicolon, npos + 1 wraps to 0 and the whole cookie would be repeated as its own
  // attributes, hence the test.
  const std::string_view attributes =
      semi == std::string_view::npos ? std::string_view() : ui::trim_white_space(cookie.substr(semi + 1));
  const auto eq = self.find('=');
  std::string name(ui::trim_white_space(self.substr(0, eq)));
  std::string value = eq == std::string_view::npos ? std::string() : std::string(self.substr(eq + 1));
  if (!attributes.empty()) value += "  \u00B7  " + std::string(attributes);
  return {std::move(name), std::move(value)};
}

// Text that does not parse as JSON, or cannot be printed again, is returned unchanged, so a broken
// block can still be read.
std::string structured_block_text(std::string_view source) {
  const auto value = core::json::parse(source);
  if (!value) return std::string(source);
  auto pretty = core::json::to_pretty(*value);
  return pretty ? *pretty : std::string(source);
}

bool grid_cell_needs_tooltip(std::string_view text, float width) {
  // The 16 pixels are taken off the width before comparing: in a column of 90, text estimated
  // wider than 74 gets a tooltip.
  if (width > 0) return ui::estimate_text_width(text, 12) > width - 16;
  std::size_t chars = 0;
  // With no fixed width to compare against, characters are counted instead. UTF-8 continuation
  // bytes have the top bits 10 and are skipped, so "é" counts once although it takes two bytes.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars > 70;
}

std::string serp_host(std::string_view url) {
  const auto start = url.find("//");
  if (start == std::string_view::npos) return std::string(url);
  const auto rest = url.substr(start + 2);
  return std::string(rest.substr(0, rest.find('/')));
}

// Returns nothing only for a known filter that is not an issue, which tells the caller to leave
// out the row. An id that find_filter does not know still gets a row, labelled with its plugin
// title or else the id itself, and keeps the defaults for kind and acceptable.
std::optional<FindingRowTexts> finding_row_texts(std::string_view id, std::string_view detail, bool show_origin) {
  FindingRowTexts t;
  t.detail = std::string(detail);
  if (const auto* def = analysis::find_filter(id)) {
    if (!def->is_issue) return std::nullopt;
    t.label = i18n::issue_filter_label(*def);
    if (show_origin) t.origin = i18n::english_label_case(i18n::tab_label(def->tab));
    t.kind = def->kind;
    static constexpr std::string_view kinds[] = {"crawl.kind.issue", "crawl.kind.warning", "crawl.kind.opportunity"};
    static constexpr std::string_view priorities[] = {"crawl.priority.low", "crawl.priority.medium",
                                                      "crawl.priority.high"};
    // The words are picked by enum value, so both tables must keep the order of their enums. The
    // remainder keeps the index inside the three entries.
    t.kind_priority = i18n::translate_key(
        "crawl.filter.kind_priority", std::nullopt,
        {{"kind", tr(kinds[static_cast<std::size_t>(def->kind) % 3])},
         {"priority", tr(priorities[static_cast<std::size_t>(def->priority) % 3])}});
    t.acceptable = true;
    return t;
  }
  const bool plugin = id.starts_with("plugin.");
  t.label = plugin ? i18n::plugin_issue_title(id).value_or(std::string(id)) : std::string(id);
  if (show_origin && plugin) t.origin = tr("plugins.title");
  return t;
}

// Header order here is the cell order of link_rows and resource_rows, so change them together.
// Each grid has one column of width 0, for which no fixed width is set. Tabs not listed get an
// empty list.
std::vector<GridColumn> grid_columns(DetailTab tab) {
  const auto c = [](std::string_view key, int width, bool numeric = false) {
    return GridColumn{tr(key), width, numeric};
  };
  switch (tab) {
    case DetailTab::Inlinks:
      return {c("crawl.grid.from", 0), c("crawl.grid.type", 90), c("crawl.grid.anchor_text", 200),
              c("crawl.grid.position", 80), c("crawl.grid.follow", 70), c("crawl.grid.path_type", 110)};
    case DetailTab::Outlinks:
      return {c("crawl.grid.to", 0), c("crawl.grid.status", 70), c("crawl.grid.type", 90),
              c("crawl.grid.anchor_text", 200), c("crawl.grid.position", 80), c("crawl.grid.follow", 70),
              c("crawl.grid.path_type", 110)};
    case DetailTab::Assets:
      return {c("crawl.grid.resource", 0), c("crawl.grid.status", 70), c("crawl.grid.type", 100),
              c("crawl.grid.alt", 200), c("crawl.grid.position", 100)};
    case DetailTab::Ngrams: return {c("crawl.grid.phrase", 0), c("crawl.grid.count", 90, true)};
    case DetailTab::ContentGrade:
      return {c("crawl.grade.col.check", 260), c("crawl.grade.col.result", 100), c("crawl.grade.col.weight", 70),
              c("crawl.grade.col.detail", 0)};
    default: return {};
  }
}

}  // namespace brinvalk::desktop::screens::crawl::detail
