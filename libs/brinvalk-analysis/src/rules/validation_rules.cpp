// HTML validation, the user's custom rules, and answer-engine readiness.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "brinvalk/analysis/content_date.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Formats the UTC calendar day with leading zeros, for example 2024-03-05, so the text does not
// depend on the machine's time zone.
std::string date_text(core::DateTime t) {
  const core::LocalDateTime f = core::to_utc_fields(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(f.year), static_cast<unsigned>(f.month),
                static_cast<unsigned>(f.day));
  return buf;
}

}  // namespace

void check_validation_rules(RuleContext& ctx, const core::PageData& data) {
  // Either sign of a head, the count or the flag, is enough to avoid the missing finding. A count
  // of exactly one yields no finding.
  if (data.head_count == 0 && !data.has_head) push_issue(ctx, "validation.missing_head");
  else if (data.head_count >= 2) push_issue(ctx, "validation.multiple_head", count_detail(data.head_count, " <head> elements"));
  if (data.body_count == 0) push_issue(ctx, "validation.missing_body");
  else if (data.body_count >= 2) push_issue(ctx, "validation.multiple_body", count_detail(data.body_count, " <body> elements"));
  if (!data.elements_outside_head.empty())
    push_issue(ctx, "validation.head_elements_outside_head", list_detail(data.elements_outside_head));
  check_html_over_limit(ctx);
}

// Reads only the fetch result, so it needs no parsed page data. A response of exactly the limit
// passes.
void check_html_over_limit(RuleContext& ctx) {
  const std::uint64_t size = response_size(ctx.page.fetch);
  if (size > kCrawlerSizeLimit) push_issue(ctx, "validation.html_over_15mb", count_detail(size, " bytes"));
}

// Sorts custom search results into met and failed, first in configuration order, then adding
// leftovers from the page data. Extraction and script results are split the same way, into those
// with a value and those without.
void check_custom_rules(RuleContext& ctx, const core::PageData& data) {
  std::vector<std::string> met, failed;
  for (const auto& search : ctx.config.custom_searches) {
    // A configured search with no stored result for this page is neither met nor failed.
    if (const bool* result = data.custom_search.find(search.name)) (*result ? met : failed).push_back(search.name);
  }
  for (const auto& entry : data.custom_search) {
    const std::string& name = entry.first;
    // Leaves out unmet results, so a failed search that is no longer configured is not reported,
    // and names already in the list, so none is shown twice.
    if (!entry.second || contains(met, name)) continue;
    const bool configured = std::any_of(ctx.config.custom_searches.begin(), ctx.config.custom_searches.end(),
                                        [&](const core::CustomSearch& s) { return s.name == name; });
    if (!configured) met.push_back(name);  // a search no longer configured still counts as met
  }
  if (!met.empty()) push_issue(ctx, "custom_search.match", list_detail(met));
  if (!failed.empty()) push_issue(ctx, "custom_search.failed", list_detail(failed));

  std::vector<std::string> extracted, not_extracted;
  for (const auto& [name, values] : data.custom_extraction) {
    // One non-blank value is enough; an empty list or one of blanks only counts as not extracted.
    const bool found = std::any_of(values.begin(), values.end(), [](const std::string& v) { return !is_blank(v); });
    (found ? extracted : not_extracted).push_back(name);
  }
  if (!extracted.empty()) push_issue(ctx, "custom_extraction.has_value", list_detail(extracted));

  std::vector<std::string> returned, empty;
  // A result starting with "error: " is grouped with the blank ones, so a script that failed does
  // not pass for one that returned a value.
  for (const auto& [name, result] : data.custom_js)
    (is_blank(result) || result.starts_with("error: ") ? empty : returned).push_back(name);
  if (!returned.empty()) push_issue(ctx, "custom_js.has_value", list_detail(returned));
  if (!empty.empty()) push_issue(ctx, "custom_js.empty", list_detail(empty));

  if (!not_extracted.empty()) push_issue(ctx, "custom_extraction.empty", list_detail(not_extracted));
}

void check_readiness_rules(RuleContext& ctx, const core::PageData& data) {
  // These two findings are pushed whatever the page's indexability; everything after the return
  // below is for indexable pages only.
  if (data.tables > 0) push_issue(ctx, "geo.has_tables");
  if (data.lists > 0) push_issue(ctx, "geo.has_lists");
  if (ctx.page.indexability != core::Indexability::Indexable) return;
  const auto& t = ctx.config.thresholds;
  // Shorter pages are expected to have neither in-page anchors nor several H2 headings, so both
  // checks are skipped for them.
  if (data.word_count >= t.geo_toc_min_words) {
    if (data.toc_links == 0) push_issue(ctx, "geo.no_toc", count_detail(data.word_count, " words, no in-page anchors"));
    const std::size_t h2s = count_non_blank(data.h2);
    if (h2s < t.geo_min_h2) push_issue(ctx, "geo.few_h2", count_detail(h2s, " H2 headings"));
  }
  const auto date = geo::latest_content_date(data);
  if (!date) return;
  // A clock supplied in the context replaces the system time, which lets a caller get repeatable
  // ages.
  const core::DateTime now = ctx.clock ? (*ctx.clock)() : core::DateTime::now();
  // The setting is capped before the cast, because a value above the signed maximum would
  // otherwise turn into a negative limit.
  const std::int64_t limit = static_cast<std::int64_t>(
      std::min<std::uint64_t>(t.geo_stale_days, std::numeric_limits<std::int64_t>::max()));
  const auto age = geo::content_age_check(*date, limit, now);
  if (age.stale)
    push_issue(ctx, "geo.stale_date", date_text(*date) + " (" + std::to_string(age.days) + " days old)");
}

}  // namespace brinvalk::analysis::rules
