/*
 * Turns issue, health and tab-count results that are already computed into the JSON answers of the
 * tools. The issue list first narrows the findings by the query, counts the matches by impact and
 * then cuts out the requested page, so its totals cover all matches and not just the rows
 * returned. Texts that a plugin may have written are shortened on the way out, while ids are left
 * whole. Nothing is kept between calls.
 */
#include "tools/issue_answers.hpp"

#include <algorithm>
#include <cmath>

#include "brinvalk/mcp/answers.hpp"

namespace brinvalk::mcp::tools {

namespace json = core::json;
using analysis::FilterPriority;

namespace {

// Null stands for "no health to show": either there is no summary or the crawl has no HTML pages,
// so a score of 0 is not reported for an empty crawl.
json::Value health_value(const service::health::HealthSummary* h) {
  if (!h || h->html_pages == 0) return json::Value();
  // Indexed by the numeric value of the grade, so the order here has to follow the order of that
  // enum.
  static constexpr const char* kLevels[] = {"good", "fair", "poor"};
  std::vector<std::pair<std::string, std::uint64_t>> by_tab;
  // A tab listed twice keeps its last number and is not summed: (a, 2), (b, 1), (a, 5) gives a 5
  // and b 1. The sort then puts the tabs in name order, whatever order the summary had.
  for (const auto& [tab, pages] : h->pages_with_errors_by_tab) {
    auto it = std::find_if(by_tab.begin(), by_tab.end(), [&](const auto& e) { return e.first == tab; });
    if (it != by_tab.end()) it->second = pages;
    else by_tab.emplace_back(tab, pages);
  }
  std::sort(by_tab.begin(), by_tab.end());
  json::Value tabs = json::Value::object();
  for (const auto& [tab, pages] : by_tab) tabs.set(tab, pages);
  return json::Value::Object{{"score", static_cast<std::uint64_t>(h->score)},
                             {"level", kLevels[static_cast<int>(h->grade)]},
                             {"html_pages", h->html_pages},
                             {"html_pages_with_errors", h->pages_with_errors},
                             {"pages_with_errors_by_tab", std::move(tabs)}};
}

// A plugin writes its findings' texts: one of a megabyte on each finding
// made an answer larger than a client takes (the SDK's stdio client closes
// the session past 10 MB). The catalogue's own texts are far shorter.
// Ids stay whole: they are what the next call names.
json::Value finding_text(const std::string& text) {
  // The text is wrapped first because truncate_json_strings works in place on a JSON value.
  json::Value v(text);
  truncate_json_strings(v, 400);
  return v;
}

// JSON has no NaN or infinity, so a percentage that is not finite becomes null.
json::Value percent_value(double p) {
  double r = round_percent(p);
  return std::isfinite(r) ? json::Value(r) : json::Value();
}

}  // namespace

// The pointers refer to elements of the findings passed in, so that vector must outlive the result
// and stay unchanged. A finding has to pass each condition that is set, and the original order is
// kept.
std::vector<const service::queries::FilterCount*> filter_findings(
    const std::vector<service::queries::FilterCount>& findings, const IssueQuery& q) {
  std::vector<const service::queries::FilterCount*> matching;
  for (const auto& f : findings) {
    if (q.kind && f.kind != *q.kind) continue;
    // This compares enum values, so the order in which FilterPriority is declared decides what
    // counts as lower impact. A finding equal to the minimum stays.
    if (q.min_impact && f.impact < *q.min_impact) continue;
    if (q.tab && f.tab != *q.tab) continue;
    if (matching.empty()) matching.reserve(4);
    matching.push_back(&f);
  }
  return matching;
}

json::Value issue_list_value(const std::string& crawl_id, const service::queries::IssueSummary& summary,
                             const service::health::HealthSummary* health, const IssueQuery& q) {
  const auto matching = filter_findings(summary.issues, q);
  // Indexed by the value of FilterPriority, which therefore has to stay within 0 to 2.
  std::uint64_t by_impact[3] = {0, 0, 0};
  for (const auto* f : matching) ++by_impact[static_cast<int>(f->impact)];
  json::Value::Array rows;
  // With 25 matches and a limit of 10, offset 10 returns 10 rows and next_offset 20; offset 20
  // returns 5 rows, reaches 25 and gives a null next_offset. An offset past the end gives no rows
  // and null as well.
  for (std::size_t i = q.offset; i < matching.size() && rows.size() < q.limit; ++i) {
    const auto& f = *matching[i];
    json::Value row = json::Value::Object{{"id", f.id},
                                          {"tab", f.tab},
                                          {"kind", analysis::kind_text(f.kind)},
                                          {"impact", analysis::priority_text(f.impact)},
                                          {"urls", f.count},
                                          {"percent", percent_value(f.percent)},
                                          {"description", finding_text(f.description)}};
    if (q.include_fix) row.set("fix", finding_text(f.fix));
    if (f.plugin_id) row.set("plugin", *f.plugin_id);
    rows.push_back(std::move(row));
  }
  const std::uint64_t total = matching.size();
  const std::uint64_t returned = rows.size();
  const std::uint64_t end = q.offset + returned;
  // The "counts" come from the summary and ignore the query, whereas "matching" and
  // "matching_by_impact" follow it.
  return json::Value::Object{
      {"crawl_id", crawl_id},
      {"total_urls", summary.total_urls},
      {"health_score", health_value(health)},
      {"counts", json::Value::Object{{"errors", summary.error_count},
                                     {"notices", summary.notice_count},
                                     {"improvements", summary.improvement_count}}},
      {"matching", total},
      {"matching_by_impact", json::Value::Object{{"high", by_impact[static_cast<int>(FilterPriority::High)]},
                                                 {"medium", by_impact[static_cast<int>(FilterPriority::Medium)]},
                                                 {"low", by_impact[static_cast<int>(FilterPriority::Low)]}}},
      {"offset", q.offset},
      {"returned", returned},
      {"next_offset", end < total ? json::Value(end) : json::Value()},
      {"issues", std::move(rows)},
      {"next", "get_issue_urls {crawl_id, issue_id} lists the affected URLs of one issue"},
  };
}

json::Value tab_counts_value(const std::string& crawl_id, const std::vector<service::queries::TabCounts>& counts,
                             const std::optional<std::string>& tab, bool include_empty) {
  json::Value::Array tabs;
  for (const auto& t : counts) {
    // A tab name that matches nothing gives an empty list, not an error.
    if (tab && t.tab != *tab) continue;
    json::Value::Array filters;
    for (const auto& f : t.filters)
      if (f.count > 0 || include_empty)
        // A plugin finding's label is its description.
        filters.push_back(json::Value::Object{
            {"id", f.id}, {"label", finding_text(f.label)}, {"count", f.count}, {"issue", f.issue}});
    // The tab is listed even when all its filters were left out as empty, so its total still
    // shows.
    tabs.push_back(
        json::Value::Object{{"tab", t.tab}, {"label", t.label}, {"total", t.total}, {"filters", std::move(filters)}});
  }
  return json::Value::Object{{"crawl_id", crawl_id}, {"tabs", std::move(tabs)}};
}

}  // namespace brinvalk::mcp::tools
