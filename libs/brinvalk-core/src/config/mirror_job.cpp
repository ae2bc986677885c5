/*
 * Describes a mirror job and the records it reports to the JSON layer: the running progress, the
 * final report and the single failures. The descriptions are plain tables of keys and members,
 * with no default function and no field marked with_default(), so no fallback values are set here.
 */
#include "brinvalk/core/config/mirror_job.hpp"

using namespace brinvalk::core;
using json::field;

BRINVALK_JSON_DESCRIBE(MirrorProgress) {
  using T = MirrorProgress;
  return json::record<T>("MirrorProgress",
                         {field<&T::files>("files"), field<&T::bytes>("bytes"), field<&T::queued>("queued")});
}

// The url may have been resolved against a start URL that holds a login;
// mask_secrets(MirrorReport&) strips it from the failures of a report.
BRINVALK_JSON_DESCRIBE(FailureRecord) {
  using T = FailureRecord;
  return json::record<T>("FailureRecord", {field<&T::url>("url"), field<&T::error>("error")});
}

// The fields are listed by hand, so a counter added to MirrorReport does not appear in the JSON
// until it gets a line here.
BRINVALK_JSON_DESCRIBE(MirrorReport) {
  using T = MirrorReport;
  return json::record<T>("MirrorReport", {
                                             field<&T::stop_reason>("stop_reason"),
                                             field<&T::files_saved>("files_saved"),
                                             field<&T::files_skipped>("files_skipped"),
                                             field<&T::files_unchanged>("files_unchanged"),
                                             field<&T::files_failed>("files_failed"),
                                             field<&T::bytes_downloaded>("bytes_downloaded"),
                                             field<&T::documents_converted>("documents_converted"),
                                             field<&T::duration_secs>("duration_secs"),
                                             field<&T::failures>("failures"),
                                             field<&T::output_dir>("output_dir"),
                                             field<&T::root_index_path>("root_index_path"),
                                             field<&T::state_file>("state_file"),
                                         });
}

// Holds the options next to the report, and both can contain credentials. secrets.cpp has
// mask_secrets overloads for MirrorOptions and MirrorReport but none for the job as a whole, so
// the two parts have to be masked one by one.
BRINVALK_JSON_DESCRIBE(MirrorJob) {
  using T = MirrorJob;
  return json::record<T>("MirrorJob", {
                                          field<&T::id>("id"),
                                          field<&T::options>("options"),
                                          field<&T::status>("status"),
                                          field<&T::started_at>("started_at"),
                                          field<&T::finished_at>("finished_at"),
                                          field<&T::progress>("progress"),
                                          field<&T::report>("report"),
                                          field<&T::error>("error"),
                                      });
}
