#pragma once
// Running schedules: the loop that finds due schedules while this process
// holds the scheduler lock, the start of one run, and its follow-up (wait
// for the crawl, imports, comparison with the baseline into changes.json,
// exports, the regression alert).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/task.hpp"
#include "brinvalk/core/config/schedule.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/core/json/value.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/schedules.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::scheduler {

using boost::asio::awaitable;

// The wait between two cycles; the default waits for the period or the
// service's stop, whichever comes first.
using PeriodWait = std::function<awaitable<void>(std::chrono::seconds period)>;

// Cycles until the service is stopped (ServiceOptions::tick_secs apart, at
// least 1 s).
awaitable<void> run_loop(std::shared_ptr<Service> service, PeriodWait wait = {});
// One cycle's starts, one after another, of the schedules found due at
// `now`; each is checked again against the settings file first, and none
// starts once the service is asked to stop.
awaitable<void> start_due_schedules(std::shared_ptr<Service> service, std::vector<std::string> ids,
                                    core::DateTime now);
// run_loop as a task on the current runtime.
core::async::Task<void> start_scheduler(std::shared_ptr<Service> service);

// Records a run's start, starts its crawl (or mirror job) and leaves the
// rest to a detached follow-up task. Returns the running record.
awaitable<Result<core::ScheduleResult>> run_schedule(std::shared_ptr<Service> service, std::string id);

// A run once its start is over: the record and the follow-up task, or why
// it did not start. A caller that gives up on the run aborts the task and
// completes the record itself (finish_run).
struct StartedRun {
  core::ScheduleResult record;  // running, or failed when the start failed after admission
  std::optional<ServiceError> start_error;
  bool recorded_failure = false;  // the failed start is in `record`
  core::async::Task<core::ScheduleResult> follow_up;  // valid when the action started
};
awaitable<StartedRun> start_schedule_run(std::shared_ptr<Service> service, std::string id);

// At the end of the process, its stop asked for: stops the crawls of this
// process's schedule runs and waits at most `limit` until each run has
// recorded how it ended (a cut crawl reads "interrupted"). A run whose
// mirror job is left running is not waited for: the next start marks both.
awaitable<void> end_schedule_runs(std::shared_ptr<Service> service, std::chrono::milliseconds limit);

// "running" records of runs whose process ended (nobody holds their run
// lock) become failures with the message "interrupted".
void mark_interrupted_runs(Service& service);
// Schedules whose last start lies more than a period ahead of `now` (the
// clock was set back) count from `now` instead, rather than stop for that long.
void count_from_now_after_clock_change(Service& service, core::DateTime now);

// The second half of a run: waits for the crawl or mirror job, then the
// follow-up work. Only a crawl or job that did not complete and failed
// exports fail it.
awaitable<Result<ScheduleRunReport>> run_crawl_schedule(std::shared_ptr<Service> service, core::Schedule schedule,
                                                        std::optional<std::string> crawl_id,
                                                        std::optional<std::string> mirror_job);

// One note per failed import ("import of <file> failed: <error>").
awaitable<std::vector<std::string>> apply_schedule_imports(std::shared_ptr<Service> service,
                                                           const core::Schedule& schedule, std::string crawl_id);

// The comparison with the schedule's baseline written as changes.json, and
// the crawl recorded as the new baseline. `run_time` fills the folder pattern,
// the same instant as the run's exports so that the file lands beside them.
struct BaselineOutcome {
  std::optional<core::ChangeSummary> summary;
  std::optional<std::filesystem::path> changes_file;
};
awaitable<BaselineOutcome> summarize_against_baseline(std::shared_ptr<Service> service, const core::Schedule& schedule,
                                                      std::string crawl_id, core::DateTime run_time);
// Blocking: the summary of the baseline file against the open crawl.
Result<core::ChangeSummary> compare_with_baseline(const Service& service, const std::filesystem::path& baseline_file,
                                                  std::string_view crawl_id);
// Blocking: creates the folders, then writes through a temporary file.
Status write_changes_file(const std::filesystem::path& path, std::string_view bytes);

// The webhook's body: event, schedule {id, name}, start_url, baseline_crawl_id,
// crawl_id, changes, in that order.
core::json::Value regression_alert_payload(const core::Schedule& schedule, std::string_view baseline_crawl_id,
                                           std::string_view crawl_id, std::string_view start_url,
                                           const core::ChangeSummary& changes);
// Posts the payload to the schedule's webhook; the outcome is only logged.
awaitable<void> send_regression_alert(std::shared_ptr<Service> service, const core::Schedule& schedule,
                                      std::string crawl_id, const core::ChangeSummary& changes);
// The webhook's scheme, host and port: its path and query may hold tokens.
std::string webhook_for_log(std::string_view url);

}  // namespace brinvalk::service::scheduler
