/*
 * Builds the issue summary of one stored crawl by joining its finding counts with the definitions
 * that explain them. Definitions, counts, page total and imported priority are all fetched first,
 * and the first failure among them ends the summary. Each count is then matched to a built-in
 * filter or a plugin issue, given its percentage and priority sum, and tallied by kind. The list
 * is sorted last, and the descriptions at the end fix the JSON keys under which it is written.
 */
#include "commands/issue_summary.hpp"

#include <algorithm>
#include <cmath>

#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::cli {

namespace {

// count × 100 / total, two decimals, halves away from zero.
double percent_of(std::uint64_t count, std::uint64_t total) {
  // A crawl without internal HTML pages has a total of 0, and the division would give infinity or
  // NaN.
  if (total == 0) return 0.0;
  // Scaling by 100 around the rounding keeps two decimals: 2 of 3 is 66.666…, then 6667 after
  // rounding, then 66.67. The result is not capped, so 3 findings over 2 pages give 150.
  double p = static_cast<double>(count) * 100.0 / static_cast<double>(total);
  return std::round(p * 100.0) / 100.0;
}

// Kinds follow their enum order, then higher impact and higher count come first. The id breaks the
// remaining ties: std::sort is not stable, so without it equal issues could change places.
bool comes_first(const FilterCount& a, const FilterCount& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.impact != b.impact) return a.impact > b.impact;
  if (a.count != b.count) return a.count > b.count;
  return a.id < b.id;
}

}  // namespace

service::Result<IssueSummary> summarize_issues(const service::Service& service, service::OpenCrawlHandle& crawl) {
  using service::unexpected;
  auto context = service::plugin_data::issue_defs_for_crawl(service, crawl);
  if (!context) return unexpected(context.error());
  auto counts = service::queries::issue_summary(service, crawl);
  if (!counts) return unexpected(counts.error());
  auto& store = *crawl.store;
  auto overview = store.overview_counts();
  if (!overview) return unexpected(service::error::from_store_error(overview.error()));
  auto priority = store.import_priority();
  if (!priority) return unexpected(service::error::from_store_error(priority.error()));

  IssueSummary out;
  for (const auto& c : *overview)
    if (c.key == "internal.html") out.total_urls = static_cast<std::uint64_t>(std::max<std::int64_t>(c.count, 0));
  out.excluded_patterns = context->exclusions.patterns;
  // Without imported priority data the source and column are left as they were, and the empty
  // value is still passed on to issue_import_total.
  if (*priority) {
    out.priority_source = (*priority)->source;
    out.priority_column = (*priority)->column;
  }

  for (const auto& c : *counts) {
    // Drops issues with no findings, and makes the cast to unsigned below valid.
    if (c.count <= 0) continue;
    FilterCount f;
    f.id = c.issue_id;
    f.count = static_cast<std::uint64_t>(c.count);
    // Built-in filters are looked up first, so they win over a plugin issue with the same id. A
    // built-in filter that is not an issue falls through to the plugin lookup and is skipped if
    // nothing is found there.
    if (const auto* def = analysis::find_filter(c.issue_id); def && def->is_issue) {
      f.tab = std::string(analysis::tab_name(def->tab));
      f.tab_label = std::string(core::tab_label(def->tab));
      f.filter = std::string(def->label);
      f.kind = def->kind;
      f.impact = def->priority;
      f.description = std::string(def->description);
      f.fix = std::string(def->fix);
    } else if (auto it = context->plugin_issue_defs.find(c.issue_id); it != context->plugin_issue_defs.end()) {
      // Plugin issues have no tab of their own in the table, so they share a fixed one and show
      // their id as the filter. Only this branch sets plugin_id.
      f.tab = "plugins";
      f.tab_label = "Plugins";
      f.filter = it->second.id;
      f.kind = it->second.kind;
      f.impact = it->second.priority;
      f.description = it->second.description;
      f.fix = it->second.fix;
      f.plugin_id = it->second.plugin_id;
    } else {
      // Leaves before the tallies, so an unknown id adds to neither the list nor the counts by
      // kind.
      continue;  // a finding this program no longer knows
    }
    f.percent = percent_of(f.count, out.total_urls);
    // Runs once per listed issue, and one failure gives up the whole summary instead of leaving a
    // single sum out.
    auto total = service::queries::issue_import_total(crawl, f.id, *priority, context->exclusions);
    if (!total) return unexpected(total.error());
    f.priority_sum = *total;
    // Counts issues, not affected URLs: an error found on 50 pages adds 1 to error_count.
    switch (f.kind) {
      case analysis::FilterKind::Error: ++out.error_count; break;
      case analysis::FilterKind::Notice: ++out.notice_count; break;
      case analysis::FilterKind::Improvement: ++out.improvement_count; break;
    }
    out.issues.push_back(std::move(f));
  }
  std::sort(out.issues.begin(), out.issues.end(), comes_first);
  return out;
}

}  // namespace brinvalk::cli

namespace json = brinvalk::core::json;
using json::field;

// The strings are the keys in the JSON output, so a member can be renamed freely while its string
// stays the same.
BRINVALK_JSON_DESCRIBE(brinvalk::cli::FilterCount) {
  using T = brinvalk::cli::FilterCount;
  return json::record<T>("FilterCount", {
                                            field<&T::id>("id"),
                                            field<&T::tab>("tab"),
                                            field<&T::tab_label>("tab_label"),
                                            field<&T::filter>("filter"),
                                            field<&T::kind>("kind"),
                                            field<&T::impact>("impact"),
                                            field<&T::description>("description"),
                                            field<&T::fix>("fix"),
                                            field<&T::count>("count"),
                                            field<&T::percent>("percent"),
                                            field<&T::plugin_id>("plugin_id"),
                                            field<&T::priority_sum>("priority_sum"),
                                        });
}

// The issues appear in the JSON in the sorted order of the vector.
BRINVALK_JSON_DESCRIBE(brinvalk::cli::IssueSummary) {
  using T = brinvalk::cli::IssueSummary;
  return json::record<T>("IssueSummary", {
                                             field<&T::total_urls>("total_urls"),
                                             field<&T::issues>("issues"),
                                             field<&T::error_count>("error_count"),
                                             field<&T::notice_count>("notice_count"),
                                             field<&T::improvement_count>("improvement_count"),
                                             field<&T::excluded_patterns>("excluded_patterns"),
                                             field<&T::priority_source>("priority_source"),
                                             field<&T::priority_column>("priority_column"),
                                         });
}
