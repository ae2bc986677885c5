#pragma once
// Schedules between the service's stored form and the scheduler screen's:
// the list row of a stored schedule, and the schedule a new-task form makes.
#include <string>

#include "backend/job_records.hpp"
#include "brinvalk/core/config/schedule.hpp"
#include "brinvalk/service/schedule_timing.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::backend {

// Asks the service for the stored copy's next run and whether it runs now.
ScheduleRow schedule_row(const service::Service& service, const core::Schedule& schedule);

// "%Y-%m-%d %H:%M" of a local time.
std::string minute_text(const core::LocalDateTime& t);

// The form's timing in `zone` (the machine's by default): "in N hours" is
// counted on UTC and stored as the local time that names it; a typed local
// time that names no single moment is refused.
tl::expected<core::ScheduleSpec, std::string> schedule_spec(const ScheduleTiming& timing, core::DateTime now,
                                                            const service::schedule::TimeZone& zone =
                                                                service::schedule::local_zone());
// Which files each run writes (0 to 5), into <data>/exports/{crawl}.
std::vector<core::ExportSpec> schedule_exports(const std::filesystem::path& data_dir, std::uint8_t choice);

}  // namespace brinvalk::backend
