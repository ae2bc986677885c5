#pragma once
// What the URL detail panel shows, as texts: the Properties rows, the rows
// of its grids, cookies, the schema blocks and the search preview's lines.
// No widgets here, so each rule is tested on its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"
#include "brinvalk/analysis/catalogue.hpp"

namespace brinvalk::desktop::screens::crawl::detail {

// The tabs in their numbering; the strip's order is `detail_tab_order`.
enum class DetailTab : std::uint8_t {
  Properties, Serp, Inlinks, Outlinks, ContentGrade, Ngrams, Assets, Schema, Headers, Source, BotHits,
};
inline constexpr std::size_t kDetailTabCount = 11;
std::string_view detail_tab_key(DetailTab tab);
// The tab's icon in the program's icon set.
std::string_view detail_tab_icon(DetailTab tab);
// 0 to 9, with Bot hits second when the crawl has server-log data.
std::vector<DetailTab> detail_tab_order(bool has_log_data);
// The tab the panel shows for the chosen one: Bot hits is offered only with
// log data, Properties stands in for it otherwise; the choice itself is kept.
DetailTab shown_detail_tab(DetailTab chosen, bool has_log_data);

// "–": a value the page does not have.
inline constexpr std::string_view kMissing = "\u2013";

// The Properties key column: the widest of its labels, within 130–240 px.
float key_column_width();

enum class StatusTone : std::uint8_t { Success, Info, Warning, Muted, Danger };
StatusTone status_tone(std::uint16_t status);

struct PropertyRow {
  std::string key;  // translated
  std::string value;
  bool status = false;  // drawn in the colour of `status_tone`
};
// The two sections of the Properties tab; the second ends with the
// duplicates and the backend's extra values.
struct PropertySections {
  std::vector<PropertyRow> page;
  std::vector<PropertyRow> content;
};
PropertySections property_sections(const backend::UrlDetail& d);

// "301 → /b, 302 → /c".
std::string redirects_text(const std::vector<core::RedirectHop>& hops);
// "<url> (Exact, 100.0%)" / "<url> (Near, 93.4%)".
std::string duplicate_text(const backend::SimilarPage& page);

using GridRow = std::vector<std::string>;
using StatusMap = std::map<std::string, std::uint16_t>;
// Inlinks: from, type, anchor, position, follow, path type. Outlinks: to,
// status, then the same.
std::vector<GridRow> link_rows(const std::vector<core::Link>& links, bool outlinks, const StatusMap& status);
// Images, CSS, scripts and media: resource, status, type, alt, position.
std::vector<GridRow> resource_rows(const std::vector<core::Link>& links, const StatusMap& status);
std::string assets_partial_note(std::uint64_t shown, std::uint64_t total);

// One Set-Cookie text as (name, value), the attributes after the value.
std::pair<std::string, std::string> cookie_row(std::string_view cookie);

// A JSON-LD block re-indented by two spaces, or as stored when it is not JSON.
std::string structured_block_text(std::string_view source);

// A grid cell's text wants a tooltip: wider than a fixed column allows, or
// past 70 characters in the flexible one (width 0).
bool grid_cell_needs_tooltip(std::string_view text, float width);

// The search preview's first line: the text between "//" and the next "/".
std::string serp_host(std::string_view url);


struct FindingRowTexts {
  std::string label, origin, kind_priority, detail;
  std::optional<analysis::FilterKind> kind;  // the marker's colour; none: no marker
  bool acceptable = false;
};
// None for a catalogue filter that is not a finding. Ids outside the
// catalogue show as they are (plugin findings by their title).
std::optional<FindingRowTexts> finding_row_texts(std::string_view id, std::string_view detail, bool show_origin);

struct GridColumn {
  std::string label;  // translated
  int width = 0;      // 0: takes the rest
  bool numeric = false;  // right-aligned
};
std::vector<GridColumn> grid_columns(DetailTab tab);

}  // namespace brinvalk::desktop::screens::crawl::detail
