#pragma once
// Schedules as the schedule commands print them: as stored, but an HTTP
// password in a crawl's authentication or a mirror's options is masked.
#include <vector>

#include "brinvalk/core/config/schedule.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::forms {

inline constexpr std::string_view kPasswordMask = "********";

core::Schedule masked_schedule(core::Schedule schedule);
CliStatus print_json_schedules(const std::vector<core::Schedule>& schedules);
CliStatus print_json_schedule(const core::Schedule& schedule);
CliStatus print_json_schedule_result(const core::ScheduleResult& result);

}  // namespace brinvalk::cli::forms
