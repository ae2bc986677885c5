#pragma once
// The schedules of settings.json: reading, checked saving, deleting and the
// bookkeeping of runs. Every change is one locked read-modify-write of the
// file, so the desktop program and the background service never overwrite
// each other's changes.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/schedule.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::scheduler {

// A schedule not saved yet: no id, enabled, never run, without baseline,
// webhook, imports or exports, created now (UTC). Saving gives it its id.
core::Schedule new_schedule(std::string name, core::ScheduleSpec spec, core::ScheduleAction action);

Result<core::Schedule> get_schedule(const Service& service, std::string_view id);
std::vector<core::Schedule> list_schedules(const Service& service);
// Checks the timing, the name and a crawl's profile; a schedule without an
// id gets a new one (10 hexadecimal digits) and the creation time; one with
// a stored id keeps that one's creation time, runs and baseline.
Result<core::Schedule> save_schedule(Service& service, core::Schedule schedule);
Status delete_schedule(Service& service, std::string_view id);
Result<core::Schedule> set_schedule_enabled(Service& service, std::string_view id, bool enabled);

// Bookkeeping: failures are logged, never returned.
void record_baseline(Service& service, std::string_view id, std::string_view crawl_id);
void record_result(Service& service, std::string_view id, const core::ScheduleResult& result,
                   std::optional<core::DateTime> last_run);

// What a run that went through reports.
struct ScheduleRunReport {
  std::string message;
  std::vector<std::filesystem::path> outputs;  // changes.json first when written
  std::optional<core::ChangeSummary> changes;
};

// Completes the run's record with the outcome, saves it, releases the
// schedule and announces the end. Returns the record as completed.
core::ScheduleResult finish_run(Service& service, std::string_view id, core::ScheduleResult result,
                                const Result<ScheduleRunReport>& outcome);
// The ids of the runs in progress in this process, copied.
std::set<std::string> running_schedule_ids(const Service& service);
bool is_schedule_running(const Service& service, std::string_view id);

}  // namespace brinvalk::service::scheduler
