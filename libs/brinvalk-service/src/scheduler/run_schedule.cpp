/*
 * Runs schedules from the moment they fall due to the record of their result. While this process
 * has the scheduler lock, each cycle of run_loop settles interrupted runs, corrects schedules that
 * lie ahead of the clock and then starts the due ones. A start claims the id in the running set,
 * takes the run lock, writes a "running" record and launches the crawl or mirror; follow_up then
 * waits for the outcome in a task of its own and hands it to finish_run. run_schedule goes through
 * the same start, so its callers meet the same guards.
 */
#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/schedule_timing.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/scheduler_lock.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "run_lock.hpp"

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` in the
// coroutines below and then takes the frame's own `delete` for a mismatch: a
// false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace brinvalk::service::scheduler {

namespace {

ServiceError already_running(std::string_view id) {
  return ServiceError::conflict(fmt::format("schedule '{}' is already running", id));
}

void leave_running_set(Service& service, const std::string& id) {
  std::lock_guard lock(service.running_schedules_mu);
  service.running_schedules.erase(id);
}

struct StartedAction {
  std::optional<std::string> crawl_id;
  std::optional<std::string> mirror_job;
};

// On success exactly one field of the StartedAction is set: the mirror job or the crawl id.
awaitable<Result<StartedAction>> start_action(std::shared_ptr<Service> service, const core::Schedule& schedule) {
  if (const auto* mirror = std::get_if<core::MirrorOptions>(&schedule.action)) {
    auto job = mirror::start_job(service, *mirror);
    if (!job) co_return unexpected(job.error());
    co_return StartedAction{std::nullopt, std::move(*job)};
  }
  const auto& crawl = std::get<core::CrawlAction>(schedule.action);
  core::CrawlConfig config;
  if (crawl.config) {
    config = *crawl.config;
  } else {
    // A config written into the action wins; without one the action's own profile is used, then
    // the default profile of the settings. With none of them the start fails.
    auto profile = crawl.profile ? crawl.profile : settings::snapshot(*service).default_profile;
    if (!profile) co_return unexpected(ServiceError::invalid_input("no profile or config for the scheduled crawl"));
    auto loaded = settings::load_profile(*service, *profile);
    if (!loaded) co_return unexpected(loaded.error());
    config = std::move(*loaded);
  }
  std::optional<std::string> label = crawl.name ? crawl.name : std::optional<std::string>(schedule.name);
  auto id = co_await crawls::start_crawl(service, std::move(config), std::move(label), std::nullopt);
  if (!id) co_return unexpected(id.error());
  co_return StartedAction{std::move(*id), std::nullopt};
}

// Takes its arguments by value because it is spawned and outlives the frame of start_schedule_run.
awaitable<core::ScheduleResult> follow_up(std::shared_ptr<Service> service, core::Schedule schedule,
                                          core::ScheduleResult running, StartedAction started) {
  auto outcome = co_await run_crawl_schedule(service, schedule, started.crawl_id, started.mirror_job);
  // Dereferences crawl_id, so it may be called for crawl runs only; the condition below tests
  // crawl_id first. It is asked after the run has ended, so that a crawl flagged opened_again in
  // the meantime stays open.
  auto opened_again = [&] {
    auto handle = crawls::get_open_crawl(*service, *started.crawl_id);
    return handle && (*handle)->opened_again.load();
  };
  if (started.crawl_id && !opened_again()) {
    // A process that runs schedules for months must not keep every crawl open.
    if (auto closed = co_await crawls::close_crawl(service, *started.crawl_id); !closed)
      spdlog::debug("schedule {}: crawl {} not closed: {}", schedule.id, *started.crawl_id, closed.error().display());
  }
  co_return finish_run(*service, schedule.id, std::move(running), outcome);
}

}  // namespace

// Returns as soon as the action has started, with the "running" record and the task that follows
// it up. start_error is set when nobody will follow the run; recorded_failure marks the case where
// the failed start has already gone through finish_run, unlike a refusal, which leaves the
// schedule's last result alone.
awaitable<StartedRun> start_schedule_run(std::shared_ptr<Service> service, std::string id) {
  StartedRun out;
  settings::reload_if_changed(*service);
  auto schedule = get_schedule(*service, id);
  if (!schedule) {
    out.start_error = schedule.error();
    co_return out;
  }
  {
    std::lock_guard lock(service->running_schedules_mu);
    // The insert tests and claims in one step under the mutex, so of two simultaneous starts in
    // this process one is turned away.
    if (!service->running_schedules.insert(id).second) {
      out.start_error = already_running(id);
      co_return out;
    }
  }
  // The running set knows this process only; the lock file covers the others. When it is refused,
  // the claim above has to be undone, or the schedule would count as running here from then on.
  if (!take_run_lock(*service, id)) {
    leave_running_set(*service, id);
    out.start_error = already_running(id);
    co_return out;
  }
  core::ScheduleResult running;
  running.started_at = service->clock().now();
  running.message = "running";
  // Written before the action starts: if the process dies during the start, this record is what
  // mark_interrupted_runs finds later.
  record_result(*service, id, running, running.started_at);
  broadcast_event(*service, event::ScheduleStarted{id});

  auto started = co_await start_action(service, *schedule);
  if (!started) {
    out.record = finish_run(*service, id, running, unexpected(started.error()));
    out.start_error = started.error();
    out.recorded_failure = true;
    co_return out;
  }
  running.crawl_id = started->crawl_id;
  running.mirror_job = started->mirror_job;
  // Adds the crawl or job id to the record. No start instant is passed this time, as the first
  // record already gave it.
  record_result(*service, id, running, std::nullopt);

  // Looked up again because the start above may have suspended for long enough for the schedule to
  // be removed.
  if (!get_schedule(*service, id)) {
    // Deleted meanwhile: the crawl goes on, but nobody follows it up.
    out.start_error = ServiceError::not_found(fmt::format("schedule '{}' does not exist", id));
    co_return out;
  }
  auto rt = core::async::RuntimeHandle::current();
  out.record = running;
  out.follow_up = rt->spawn(follow_up(service, std::move(*schedule), running, std::move(*started)));
  co_return out;
}

// Waits for the start, not for the end: the record returned is the one that says "running".
awaitable<Result<core::ScheduleResult>> run_schedule(std::shared_ptr<Service> service, std::string id) {
  auto started = co_await start_schedule_run(std::move(service), std::move(id));
  if (started.start_error) co_return unexpected(*started.start_error);
  co_return started.record;
}

void mark_interrupted_runs(Service& service) {
  for (const auto& s : list_schedules(service)) {
    if (!s.last_result || s.last_result->ok) continue;
    // A run of this process is excluded first. For the rest, a free run lock shows that no process
    // is working on the schedule any more.
    if (is_schedule_running(service, s.id) || !run_lock_free(service, s.id)) continue;
    auto result = *s.last_result;
    result.ok = false;
    result.finished_at = service.clock().now();
    result.message = "interrupted";
    // What this process read may be old: a run that ended since then wrote
    // its result before letting go of its lock, and that result stays.
    bool marked = false;
    // started_at identifies the run. If another run has begun since the list was read, its record
    // has a different start and is left as it is.
    auto saved = settings::update_settings(service, [&](core::Settings& all) {
      for (auto& x : all.schedules)
        if (x.id == s.id && x.last_result && !x.last_result->ok && x.last_result->started_at == result.started_at) {
          x.last_result = result;
          marked = true;
        }
    });
    if (!saved) spdlog::warn("could not record the result of schedule {}: {}", s.id, saved.error().display());
    else if (marked)
      spdlog::warn("schedule {}: its run started at {} was interrupted", s.id, core::format_instant(result.started_at));
  }
}

// A schedule counts its next run from its last run or creation, so after the clock is set back it
// would stay silent until the clock caught up. A lead of up to one period is tolerated: a daily
// schedule whose base lies two days ahead (172800 s against 86400 s) is moved to now, one that
// lies an hour ahead is not.
void count_from_now_after_clock_change(Service& service, core::DateTime now) {
  for (const auto& s : list_schedules(service)) {
    if (!schedule::base_ahead_of_clock(s, now)) continue;
    bool moved = false;
    // Checked again on the file as it is now: another process may have run it.
    auto saved = settings::update_settings(service, [&](core::Settings& all) {
      for (auto& x : all.schedules) {
        if (x.id != s.id || !schedule::base_ahead_of_clock(x, now)) continue;
        (x.last_run ? *x.last_run : x.created_at) = now;
        moved = true;
      }
    });
    // s is the copy read before the update, so the message still shows the old instant.
    if (!saved) spdlog::warn("could not update schedule {}: {}", s.id, saved.error().display());
    else if (moved)
      spdlog::warn("schedule {}: its {} ({}) lies ahead of the clock, which was set back; its runs count from now", s.id,
                   s.last_run ? "last run" : "creation", core::format_instant(s.last_run.value_or(s.created_at)));
  }
}

// Starts one schedule after the other, and all are judged by the same now, the time at which the
// cycle began.
awaitable<void> start_due_schedules(std::shared_ptr<Service> service, std::vector<std::string> ids,
                                    core::DateTime now) {
  for (const auto& id : ids) {
    // A run admitted while the program quits would be stopped at once, and
    // its start would count: a once schedule would never run.
    if (service->stop) co_return;
    // The starts before this one may have taken long (a Chromium download):
    // another process may have run, disabled or deleted it meanwhile.
    settings::reload_if_changed(*service);
    auto current = get_schedule(*service, id);
    if (!current) continue;
    if (!is_due(*current, now, running_schedule_ids(*service), schedule::local_zone())) continue;
    // Being run by another process (`schedule run`, an OS task): left alone,
    // as a run of this process is, not warned about at every cycle.
    if (!run_lock_free(*service, id)) continue;
    // Another process can still take the run lock after the probe above; the start is then refused
    // as a conflict and merely logged, and the loop goes on with the next id.
    auto started = co_await run_schedule(service, id);
    if (!started) spdlog::warn("schedule {} could not start: {}", id, started.error().display());
  }
}

awaitable<void> run_loop(std::shared_ptr<Service> service, PeriodWait wait) {
  // At least one second, as a tick of 0 would make the loop spin.
  const auto period = std::chrono::seconds(std::max<std::uint64_t>(service->options().tick_secs, 1));
  if (service->stop) co_return;
  while (true) {
    auto now = service->clock().now();
    // A process that doesn't get the lock keeps cycling and asks again each time, so it can take
    // over once the lock is free.
    if (take_scheduler_lock(*service)) {
      settings::reload_if_changed(*service);
      mark_interrupted_runs(*service);
      count_from_now_after_clock_change(*service, now);
      co_await start_due_schedules(service, due_schedule_ids(*service, now, schedule::local_zone()), now);
    }
    if (wait) {
      if (service->stop) co_return;
      co_await wait(period);
    } else {
      // The ticket is drawn before stop is read, so that a wake falling between that check and the
      // wait is not missed.
      auto ticket = service->wake.ticket();
      if (service->stop) co_return;
      co_await service->wake.wait_for(ticket, period);
    }
    if (service->stop) co_return;
  }
}

// Needs a current runtime on the calling thread. The task ends once run_loop sees stop set.
core::async::Task<void> start_scheduler(std::shared_ptr<Service> service) {
  auto rt = core::async::RuntimeHandle::current();
  return rt->spawn(run_loop(std::move(service)));
}

}  // namespace brinvalk::service::scheduler

#pragma GCC diagnostic pop
