#pragma once
// Schedules in the command line's short text forms: the WHEN argument of
// `schedule add`, the labels of `schedule list`, the change summary of
// `schedule run`, and the imports `--import` adds.
#include <filesystem>
#include <string>
#include <string_view>

#include "brinvalk/core/config/schedule.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::commands::schedule {

// "daily HH:MM", "weekly DAY HH:MM", "every Nh", "once YYYY-MM-DDTHH:MM",
// then the service's timing checks.
CliResult<core::ScheduleSpec> parse_when(std::string_view text);
std::string when_label(const core::ScheduleSpec& spec);
std::string action_label(const core::ScheduleAction& action);
CliStatus print_run_result(const core::ChangeSummary& changes);
// The path made absolute, its stem as the source name ("import" without one).
core::ScheduleImport import_from_path(const std::filesystem::path& path);
// One entry per path, in order; a stem an earlier entry took gets "_2",
// "_3"…: a source imported again under its name replaces the earlier data.
std::vector<core::ScheduleImport> imports_from_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace brinvalk::cli::commands::schedule
