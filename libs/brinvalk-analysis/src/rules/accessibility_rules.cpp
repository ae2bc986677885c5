// Document language, page title, timed refresh and the accessibility audit;
// the lab performance metrics of rendered pages.
#include <limits>

#include "brinvalk/analysis/lang_codes.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

// Sorts audit violations into one finding id, by comparing `value` with either the violation's
// impact or its tags.
struct AuditFilter {
  std::string_view value;
  bool by_impact;  // else by tag
  std::string_view id;
};

// The table order is the order in which the findings are pushed.
constexpr AuditFilter kAuditFilters[] = {
    {"critical", true, "accessibility.axe_critical"},     {"serious", true, "accessibility.axe_serious"},
    {"moderate", true, "accessibility.axe_moderate"},     {"minor", true, "accessibility.axe_minor"},
    {"wcag2a", false, "accessibility.axe_wcag2a"},        {"wcag2aa", false, "accessibility.axe_wcag2aa"},
    {"wcag2aaa", false, "accessibility.axe_wcag2aaa"},    {"wcag21a", false, "accessibility.axe_wcag21a"},
    {"wcag21aa", false, "accessibility.axe_wcag21aa"},    {"wcag22aa", false, "accessibility.axe_wcag22aa"},
    {"best-practice", false, "accessibility.axe_best_practice"},
};

// An impact is a single value, while one matching tag among several is enough. ASCII case is
// ignored in both.
bool matches(const AuditFilter& f, const core::AxeViolation& v) {
  if (f.by_impact) return core::iequals_ascii(v.impact, f.value);
  for (const auto& t : v.tags)
    if (core::iequals_ascii(t, f.value)) return true;
  return false;
}

// The delay of a refresh meta: the number before the first ";" or ",".
std::optional<double> refresh_delay(std::string_view content) {
  // Without a separator find_first_of gives npos and the whole text is taken. "5; url=/next" gives
  // 5, and a text with no number in front gives no delay.
  const std::string_view number = trimmed(content.substr(0, content.find_first_of(";,")));
  return parse_decimal(number);
}

// The refresh as written, delay first: the parser keeps the resolved target
// in `meta_refresh` and the written text as the rel of the link it made to it.
std::string_view refresh_text(const core::PageData& data) {
  // The caller must have checked that `meta_refresh` is set, as it is dereferenced here. Comparing
  // the target picks the link made from this refresh; if none fits, the resolved target is
  // returned, which carries no written delay.
  for (const auto& l : data.links)
    if (l.kind == core::LinkKind::MetaRefresh && l.rel && l.to == *data.meta_refresh) return *l.rel;
  return *data.meta_refresh;
}

std::string seconds_detail(std::string_view metric, std::uint64_t ms) {
  // Rounds for display only, as callers compare the milliseconds: 2540 ms reads "LCP 2.5 s" yet is
  // above the limit of 2500.
  return std::string(metric) + " " + fixed_decimals(static_cast<double>(ms) / 1000.0, 1) + " s";
}

}  // namespace

void check_accessibility_rules(RuleContext& ctx, const core::PageData& data) {
  if (!data.lang || is_blank(*data.lang)) push_issue(ctx, "accessibility.missing_lang");
  else if (!is_valid_language_tag(*data.lang)) push_issue(ctx, "accessibility.invalid_lang", std::string(trimmed(*data.lang)));
  if (!first_non_blank(data.titles)) push_issue(ctx, "accessibility.missing_page_title");
  if (data.meta_refresh)
    if (const auto delay = refresh_delay(refresh_text(data)); delay && *delay > 0)
      push_issue(ctx, "accessibility.meta_refresh_delay", *data.meta_refresh);

  // The audit results come from the page record, not from the parsed data. Without violations
  // neither the summary nor the filtered findings are pushed.
  const auto& violations = ctx.page.axe_violations;
  if (violations.empty()) return;
  std::vector<std::string> ids;
  for (const auto& v : violations) ids.push_back(v.id);
  push_issue(ctx, "accessibility.axe_violations", list_detail(ids));
  // The filters do not exclude each other: a serious violation tagged wcag2aa is listed under
  // both. The list is cleared for each filter, and a filter without matches pushes nothing.
  for (const auto& f : kAuditFilters) {
    ids.clear();
    for (const auto& v : violations)
      if (matches(f, v)) ids.push_back(v.id);
    if (!ids.empty()) push_issue(ctx, f.id, list_detail(ids));
  }
}

void check_performance_rules(RuleContext& ctx, const core::PageData&) {
  const core::PageRecord& page = ctx.page;
  if (!page.is_internal) return;
  const auto& perf = page.perf;
  if (!perf) {
    // Missing metrics are a finding only where they were to be expected: JavaScript rendering,
    // measuring switched on and a page that answered 200.
    if (ctx.config.render == core::RenderMode::JavaScript && ctx.config.measure_performance &&
        page.fetch.status == 200)
      push_issue(ctx, "performance.not_measured");
    return;
  }
  if (perf->lcp_ms) {
    std::string detail = seconds_detail("LCP", *perf->lcp_ms);
    if (perf->lcp_element) detail += " (" + *perf->lcp_element + ")";
    // The limits are exclusive and the worse one is tested first, so a page gets at most one LCP
    // finding: 4000 ms needs improvement, 4001 is poor and 2500 is neither. CLS and TBT below work
    // the same way.
    if (*perf->lcp_ms > 4000) push_issue(ctx, "performance.lcp_poor", std::move(detail));
    else if (*perf->lcp_ms > 2500) push_issue(ctx, "performance.lcp_needs_improvement", std::move(detail));
  }
  if (perf->cls) {
    const std::string detail = "CLS " + fixed_decimals(*perf->cls, 3);
    if (*perf->cls > 0.25) push_issue(ctx, "performance.cls_poor", detail);
    else if (*perf->cls > 0.1) push_issue(ctx, "performance.cls_needs_improvement", detail);
  }
  if (perf->tbt_ms) {
    const std::string detail = "TBT " + std::to_string(*perf->tbt_ms) + " ms";
    if (*perf->tbt_ms > 600) push_issue(ctx, "performance.tbt_poor", detail);
    else if (*perf->tbt_ms > 200) push_issue(ctx, "performance.tbt_needs_improvement", detail);
  }
  if (perf->fcp_ms && *perf->fcp_ms > 3000) push_issue(ctx, "performance.fcp_slow", seconds_detail("FCP", *perf->fcp_ms));
  const std::uint64_t weight_kb = ctx.config.thresholds.page_weight_kb;
  // The division tests whether the limit in bytes fits into 64 bits before it is multiplied. A
  // limit that does not fit is one no page could exceed, so skipping the check loses nothing. The
  // detail rounds down: with a limit of 3000 KB, a page of 3,072,001 bytes is reported with 3000.
  if (weight_kb <= std::numeric_limits<std::uint64_t>::max() / 1024 && perf->transfer_bytes > weight_kb * 1024)
    push_issue(ctx, "performance.page_weight_large", count_detail(perf->transfer_bytes / 1024, " KB"));
  if (perf->request_count > ctx.config.thresholds.max_requests)
    push_issue(ctx, "performance.too_many_requests", count_detail(perf->request_count, " requests"));
}

}  // namespace brinvalk::analysis::rules
