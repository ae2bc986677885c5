/*
 * Serves a compile-time table of filter definitions and turns tabs, kinds and priorities into
 * text, and text back into kinds. The static_asserts check the table during the build, so a
 * malformed row, a repeated id or a label used twice in one tab fails to compile. find_filter
 * bisects an index sorted by id, and is_issue_filter relies on that lookup except for plugin ids.
 */
#include "brinvalk/analysis/catalogue.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "brinvalk/core/text.hpp"
#include "catalogue/table.hpp"

namespace brinvalk::analysis {
namespace {

using catalogue_table::kRowCount;
using catalogue_table::kRows;

// Indexed by the numeric value of TabId, so the words must stand in enum order; the assert below
// checks only how many there are.
constexpr const auto& kTabNames = core::json::EnumInfo<TabId>::words;
static_assert(std::size(kTabNames) == core::kTabCount);

constexpr bool is_id_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é" takes two bytes but
// counts as one.
constexpr std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

constexpr bool row_is_well_formed(const FilterDef& f) {
  const auto tab = kTabNames[static_cast<std::size_t>(f.tab)];
  // The length test comes first because it guards the index f.id[tab.size()]. For tab "geo",
  // "geo." fails (4 <= 4) and "geo.x" passes.
  if (f.id.size() <= tab.size() + 1 || f.id.substr(0, tab.size()) != tab || f.id[tab.size()] != '.') return false;
  for (char c : f.id.substr(tab.size() + 1))
    if (!is_id_name_char(c)) return false;
  if (f.id.size() > 41 || char_count(f.label) > 36 || f.description.empty()) return false;
  if (f.is_issue) return !f.fix.empty();
  // A row that is no issue must carry no fix and keep the fixed pair Error and Low.
  return f.fix.empty() && f.kind == FilterKind::Error && f.priority == FilterPriority::Low;
}

constexpr bool rows_are_well_formed() {
  for (const auto& f : kRows)
    if (!row_is_well_formed(f)) return false;
  return true;
}

constexpr std::size_t issue_count() {
  std::size_t n = 0;
  for (const auto& f : kRows) n += f.is_issue;
  return n;
}

// Row numbers ordered by id, for lookups by bisection.
constexpr auto kById = [] {
  // Row numbers are 16-bit, which limits the table to 65536 rows.
  std::array<std::uint16_t, kRowCount> order{};
  std::iota(order.begin(), order.end(), std::uint16_t{0});
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return kRows[a].id < kRows[b].id; });
  return order;
}();

// Walks the sorted index, where equal ids are neighbours, so one pass finds any duplicate.
constexpr bool ids_are_unique() {
  for (std::size_t i = 1; i < kRowCount; ++i)
    if (kRows[kById[i - 1]].id == kRows[kById[i]].id) return false;
  return true;
}

constexpr bool labels_unique_within_tabs() {
  for (std::size_t i = 0; i < kRowCount; ++i)
    for (std::size_t j = i + 1; j < kRowCount; ++j)
      if (kRows[i].tab == kRows[j].tab && kRows[i].label == kRows[j].label) return false;
  return true;
}

// Adding or removing a row, or changing its is_issue flag, means updating these pinned counts.
static_assert(kRowCount == 276);
static_assert(issue_count() == 207);
static_assert(rows_are_well_formed());
static_assert(ids_are_unique());
static_assert(labels_unique_within_tabs());

}  // namespace

std::string_view tab_name(TabId tab) { return kTabNames[static_cast<std::size_t>(tab)]; }

std::string_view kind_text(FilterKind kind) {
  switch (kind) {
    case FilterKind::Error: return "error";
    case FilterKind::Notice: return "notice";
    case FilterKind::Improvement: return "improvement";
  }
  return "error";
}

std::string_view priority_text(FilterPriority priority) {
  switch (priority) {
    case FilterPriority::Low: return "low";
    case FilterPriority::Medium: return "medium";
    case FilterPriority::High: return "high";
  }
  return "low";
}

std::optional<FilterKind> kind_from_text(std::string_view text) {
  using core::iequals_ascii;
  if (iequals_ascii(text, "error") || iequals_ascii(text, "issue")) return FilterKind::Error;
  if (iequals_ascii(text, "notice") || iequals_ascii(text, "warning")) return FilterKind::Notice;
  if (iequals_ascii(text, "improvement") || iequals_ascii(text, "opportunity")) return FilterKind::Improvement;
  return std::nullopt;
}

std::span<const FilterDef> catalogue() { return {kRows, kRowCount}; }

const FilterDef* find_filter(std::string_view id) {
  auto it = std::lower_bound(kById.begin(), kById.end(), id,
                             [](std::uint16_t row, std::string_view key) { return kRows[row].id < key; });
  // lower_bound returns the first id not less than the key, which may be the end or another id, so
  // both are tested.
  if (it == kById.end() || kRows[*it].id != id) return nullptr;
  return &kRows[*it];
}

bool is_plugin_finding(std::string_view id) { return id.starts_with("plugin."); }

bool is_issue_filter(std::string_view id) {
  // Plugin ids are accepted by prefix without a table lookup; any other id missing from the table
  // is no issue.
  if (is_plugin_finding(id)) return true;
  const auto* def = find_filter(id);
  return def && def->is_issue;
}

}  // namespace brinvalk::analysis
