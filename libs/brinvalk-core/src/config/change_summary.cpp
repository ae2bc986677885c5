/*
 * Maps the result of comparing two crawls to JSON: the before and after figures, the findings that
 * changed, and the verdict with its reasons. FindingRef and WorsenedFinding describe single
 * findings, ChangeSummary the whole. The names given as strings are the format, independent of the
 * members' own names.
 */
#include "brinvalk/core/config/change_summary.hpp"

using namespace brinvalk::core;
using json::field;

BRINVALK_JSON_DESCRIBE(FindingRef) {
  return json::record<FindingRef>("FindingRef",
                                  {field<&FindingRef::issue_id>("issue_id"), field<&FindingRef::url>("url")});
}

// Unlike FindingRef this carries no URL: it gives one issue's values before and after, not a
// single page's finding.
BRINVALK_JSON_DESCRIBE(WorsenedFinding) {
  using T = WorsenedFinding;
  return json::record<T>("WorsenedFinding",
                         {field<&T::issue_id>("issue_id"), field<&T::before>("before"), field<&T::after>("after")});
}

// The order of the fields is part of the format, since a record can also be read from an array, by
// position. Baseline is the seventeenth field, so an array of 16 values fills everything before it
// and leaves it at its default. Putting a new field in the middle would shift the values of such
// arrays.
BRINVALK_JSON_DESCRIBE(ChangeSummary) {
  using T = ChangeSummary;
  return json::record<T>("ChangeSummary", {
                                              field<&T::health_before>("health_before"),
                                              field<&T::health_after>("health_after"),
                                              field<&T::urls_with_errors_before>("urls_with_errors_before"),
                                              field<&T::urls_with_errors_after>("urls_with_errors_after"),
                                              field<&T::urls_with_notices_before>("urls_with_notices_before"),
                                              field<&T::urls_with_notices_after>("urls_with_notices_after"),
                                              field<&T::urls_with_improvements_before>("urls_with_improvements_before"),
                                              field<&T::urls_with_improvements_after>("urls_with_improvements_after"),
                                              field<&T::new_findings>("new_findings"),
                                              field<&T::worsened_findings>("worsened_findings"),
                                              field<&T::resolved_findings>("resolved_findings"),
                                              field<&T::counts>("counts"),
                                              field<&T::lost_indexable>("lost_indexable"),
                                              field<&T::new_broken>("new_broken"),
                                              field<&T::regression>("regression"),
                                              field<&T::reasons>("reasons"),
                                              // The comparison leaves it absent: an array of 16 values reads.
                                              field<&T::baseline>("baseline").with_default(),
                                          });
}
