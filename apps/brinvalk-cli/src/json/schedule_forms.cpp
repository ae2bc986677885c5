/*
 * Prints schedules as JSON through `print_json`, and passes each `Schedule` through
 * `masked_schedule` first so that its secrets do not reach the output.
 */
#include "json/schedule_forms.hpp"

#include "brinvalk/core/config/secrets.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::forms {

// Takes the schedule by value: `mask_secrets` changes its argument in place, so the caller's
// schedule keeps its real secrets.
core::Schedule masked_schedule(core::Schedule s) {
  core::mask_secrets(s);
  return s;
}

CliStatus print_json_schedules(const std::vector<core::Schedule>& schedules) {
  std::vector<core::Schedule> shown;
  for (const auto& s : schedules) shown.push_back(masked_schedule(s));
  return print_json(shown);
}

CliStatus print_json_schedule(const core::Schedule& schedule) { return print_json(masked_schedule(schedule)); }

CliStatus print_json_schedule_result(const core::ScheduleResult& result) { return print_json(result); }

}  // namespace brinvalk::cli::forms
