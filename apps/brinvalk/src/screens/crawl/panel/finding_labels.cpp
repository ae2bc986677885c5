/*
 * Builds the texts for findings from rows, accepted entries and the screen's filter choices. Row
 * names, descriptions and fixes first look the id up with find_filter_item, and an id it doesn't
 * know falls back to the plugin title or the row's own fields. Counts, shares and sums pass
 * through small formatters that settle the zero, tiny, negative and missing cases.
 * passing_findings returns pointers into the state's rows, so its result must be used before those
 * rows change.
 */
#include "screens/crawl/panel/finding_labels.hpp"

#include <algorithm>
#include <cmath>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/english_case.hpp"
#include "labels/filter_items.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::i18n {

namespace {
std::string name_of(std::string tab, std::string filter) {
  return translate_key("crawl.issues.name", std::nullopt, {{"tab", std::move(tab)}, {"filter", std::move(filter)}});
}
}  // namespace

std::string issue_name_label(std::string_view id) {
  const auto* item = screens::crawl::find_filter_item(id);
  if (!item) return std::string(id);
  // An id alone has no row to take a tab from, so the tab comes from the filter item.
  return name_of(english_label_case(i18n::tab_label(item->tab)), issue_filter_label(*item));
}

std::string finding_title(std::string_view id, std::string_view given) {
  if (auto title = plugin_issue_title(id)) return *title;
  // A title of white space alone counts as missing and gives the id.
  const auto trimmed = core::trim_unicode_ws(given);
  return std::string(trimmed.empty() ? id : trimmed);
}

std::string_view kind_key(analysis::FilterKind kind) {
  switch (kind) {
    case analysis::FilterKind::Error: return "crawl.kind.issue";
    case analysis::FilterKind::Notice: return "crawl.kind.warning";
    // Improvement ends here, as does any kind not named above.
    default: return "crawl.kind.opportunity";
  }
}

std::string kind_filter_option(analysis::FilterKind kind, const std::vector<backend::FindingRow>& rows) {
  // Counts over whatever rows are passed: fill_menus gives the unfiltered list, so the number
  // ignores the impact choice.
  const auto n = std::count_if(rows.begin(), rows.end(), [kind](const auto& r) { return r.kind == kind; });
  return translate_key("crawl.filter.item", std::nullopt,
                       {{"name", translate_key(kind_key(kind))}, {"count", std::to_string(n)}});
}

std::string_view priority_key(std::uint8_t priority) {
  switch (priority) {
    case 0: return "crawl.priority.low";
    case 1: return "crawl.priority.medium";
    // Any value above 1 reads as high.
    default: return "crawl.priority.high";
  }
}

std::array<std::string, 3> priority_labels(std::array<std::uint8_t, 3> priorities) {
  std::array<std::string, 3> out;
  // Keeps the order of the input: {2, 1, 0} gives high, medium, low.
  for (std::size_t i = 0; i < 3; ++i) out[i] = translate_key(priority_key(priorities[i]));
  return out;
}

}  // namespace brinvalk::desktop::i18n

namespace brinvalk::desktop::screens::crawl {

double share_denominator(const backend::FindingRow& row) {
  // The 1 keeps share_text from dividing by zero: base 0 with 3 URLs works out at 300 and is
  // capped to 100%.
  return row.base == 0 ? 1.0 : static_cast<double>(row.base);
}

std::string share_text(std::uint64_t urls, double denominator) {
  // 1 URL of 8 gives 12.5, and 1 of 2000 gives 0.05, which is written as "<0.1%". A share of
  // exactly 0 skips that case and is formatted as a number.
  const double share = std::min(static_cast<double>(urls) * 100.0 / denominator, 100.0);
  // With a point in every language, as the findings list writes its shares.
  if (share > 0 && share < 0.1) return "<0.1%";
  return ui::fixed_decimals(share, 1) + "%";
}

namespace {

std::string name_of(std::string tab, std::string filter) {
  return i18n::translate_key("crawl.issues.name", std::nullopt,
                             {{"tab", std::move(tab)}, {"filter", std::move(filter)}});
}

std::string plugin_label(const backend::FindingRow& row) {
  if (auto title = i18n::plugin_issue_title(row.id)) return *title;
  return std::string(core::trim_unicode_ws(row.description));
}

}  // namespace

std::string finding_row_name(const backend::FindingRow& row) {
  std::string tab = row.is_plugin ? i18n::translate_key("plugins.title")
                                  : i18n::english_label_case(i18n::tab_label(row.tab));
  std::string filter;
  if (const auto* item = find_filter_item(row.id)) filter = i18n::issue_filter_label(*item);
  else if (row.is_plugin) filter = plugin_label(row);
  else filter = i18n::sentence_case_english(row.label);
  return name_of(std::move(tab), std::move(filter));
}

// Differs from finding_row_name in where the tab part comes from: a known id uses its filter
// item's tab rather than row.tab, even for a plugin row, and the last fallback uses
// core::tab_label.
std::string finding_details_name(const backend::FindingRow& row) {
  if (const auto* item = find_filter_item(row.id))
    return name_of(i18n::english_label_case(i18n::tab_label(item->tab)), i18n::issue_filter_label(*item));
  if (row.is_plugin) return name_of(i18n::translate_key("plugins.title"), plugin_label(row));
  return name_of(i18n::sentence_case_english(core::tab_label(row.tab)), i18n::sentence_case_english(row.label));
}

std::string finding_description(const backend::FindingRow& row) {
  if (const auto* item = find_filter_item(row.id)) return i18n::issue_description(*item);
  return row.description;
}

std::string finding_fix(const backend::FindingRow& row) {
  if (const auto* item = find_filter_item(row.id)) return i18n::issue_fix(*item);
  return row.fix;
}

std::string finding_meta(const backend::FindingRow& row) {
  return i18n::translate_key("crawl.issues.meta", std::nullopt,
                             {{"priority", i18n::translate_key(i18n::priority_key(row.priority))},
                              {"share", share_text(row.count, share_denominator(row))}});
}

std::string priority_sum_text(const std::optional<double>& sum) {
  // NaN and infinity are shown like a missing sum.
  if (!sum || !std::isfinite(*sum)) return "\u2013";
  return i18n::format_decimal(*sum);
}

std::string accepted_second_line(const store::AcceptedFinding& entry) {
  std::string line = entry.url ? *entry.url : i18n::translate_key("crawl.accepted.scope_all");
  // Negative counts become 0 before the cast, as -1 would wrap to a huge unsigned number.
  const auto urls = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.urls, 0));
  line += " · " + i18n::translate_with_args("crawl.urls", urls, {{"n", i18n::format_count(urls)}});
  if (!entry.note.empty()) line += " · " + entry.note;
  return line;
}

// A choice that is not set lets every row through; when both are set, a row must match both.
std::vector<const backend::FindingRow*> passing_findings(const CrawlScreenState& s) {
  std::vector<const backend::FindingRow*> out;
  for (const auto& row : s.findings.rows)
    if ((!s.findings_kind_filter || *s.findings_kind_filter == row.kind) &&
        (!s.findings_priority_filter || *s.findings_priority_filter == row.priority))
      out.push_back(&row);
  return out;
}

std::string section_header(analysis::FilterKind kind, const std::vector<const backend::FindingRow*>& rows) {
  // build_list passes the filtered rows, so the header counts what is shown, unlike the number in
  // the type menu.
  const auto n = std::count_if(rows.begin(), rows.end(), [kind](const auto* r) { return r->kind == kind; });
  const char* key = kind == analysis::FilterKind::Error    ? "crawl.issues.section.issue"
                    : kind == analysis::FilterKind::Notice ? "crawl.issues.section.warning"
                                                           : "crawl.issues.section.opportunity";
  return i18n::translate_key(key, std::nullopt, {{"n", i18n::format_count(static_cast<std::uint64_t>(n))}});
}

}  // namespace brinvalk::desktop::screens::crawl
