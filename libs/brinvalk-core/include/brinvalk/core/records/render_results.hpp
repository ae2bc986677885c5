#pragma once
// What the browser measured on a page, moved from its fetch result to where
// the record's readers look.
#include <string_view>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::core {

// The fetch result's performance figures and accessibility violations move
// to the record's own fields (the fetch keeps none), and the page scripts'
// results fill the page data's custom_js, empty texts included. Values the
// record already holds are kept. Records stored before the move carry them
// in the fetch only: reading one lifts them the same way.
void lift_render_results(PageRecord& record);

// A failed rendering, or an accessibility audit that could not run, leaves
// no violations, like an audit that found none; the console line that says
// why is what tells them apart.
inline constexpr std::string_view kRenderingFailed = "[brinvalk] rendering failed: ";
inline constexpr std::string_view kAccessibilityAuditFailed = "[brinvalk] accessibility audit failed: ";
bool accessibility_audit_failed(const FetchResult& fetch);
// Likewise blank performance figures: measured nothing, or could not measure.
inline constexpr std::string_view kPerformanceNotMeasured = "[brinvalk] performance not measured: ";

}  // namespace brinvalk::core
