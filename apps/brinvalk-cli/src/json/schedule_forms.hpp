#pragma once
// Schedules as the schedule commands print them: as stored, with their
// secrets masked.
#include <vector>

#include "brinvalk/core/config/schedule.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::forms {

core::Schedule masked_schedule(core::Schedule schedule);
CliStatus print_json_schedules(const std::vector<core::Schedule>& schedules);
CliStatus print_json_schedule(const core::Schedule& schedule);
CliStatus print_json_schedule_result(const core::ScheduleResult& result);

}  // namespace brinvalk::cli::forms
