/*
 * Moves render results from the fetch into the page record without overwriting those the record
 * has, and reads the console log for a failed accessibility audit.
 */
#include "brinvalk/core/records/render_results.hpp"

namespace brinvalk::core {

void lift_render_results(PageRecord& record) {
  FetchResult& fetch = record.fetch;
  if (fetch.perf) {
    if (!record.perf) record.perf = std::move(fetch.perf);
    fetch.perf.reset();
  }
  if (!fetch.axe_violations.empty()) {
    if (record.axe_violations.empty()) record.axe_violations = std::move(fetch.axe_violations);
    fetch.axe_violations.clear();
  }
  // Script results need page data to go into; they are copied, so the fetch keeps its own.
  if (record.data && record.data->custom_js.empty())
    for (const auto& [name, text] : fetch.script_results) record.data->custom_js.set(name, text);
}

}  // namespace brinvalk::core

namespace brinvalk::core {

bool accessibility_audit_failed(const FetchResult& fetch) {
  for (const auto& line : fetch.console_log)
    if (line.starts_with(kAccessibilityAuditFailed) || line.starts_with(kRenderingFailed)) return true;
  return false;
}

}  // namespace brinvalk::core
