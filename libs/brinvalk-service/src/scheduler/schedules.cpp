/*
 * Keeps the schedules as a list inside the service settings and records how their runs end. Reads
 * copy from that list under a shared settings_mu, while changes go through update_settings, whose
 * callback looks the schedule up again by id. The ids now running are a separate set under
 * running_schedules_mu. finish_run ties both together: it stores the result, clears the running
 * mark, frees the run lock and then tells listeners.
 */
#include "brinvalk/service/schedules.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "../fs_util.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "run_lock.hpp"

namespace brinvalk::service::scheduler {

namespace {

ServiceError no_such(std::string_view id) { return ServiceError::not_found(fmt::format("schedule '{}' does not exist", id)); }

// The pointer goes into the vector, so it holds only until schedules are added or removed; callers
// use it inside one update callback.
core::Schedule* find(core::Settings& s, std::string_view id) {
  auto it = std::find_if(s.schedules.begin(), s.schedules.end(), [&](const auto& x) { return x.id == id; });
  return it == s.schedules.end() ? nullptr : &*it;
}

}  // namespace

Result<core::Schedule> get_schedule(const Service& service, std::string_view id) {
  std::shared_lock lock(service.settings_mu);
  for (const auto& s : service.settings.schedules)
    if (s.id == id) return s;
  return unexpected(no_such(id));
}

std::vector<core::Schedule> list_schedules(const Service& service) {
  std::shared_lock lock(service.settings_mu);
  return service.settings.schedules;
}

// Sets no id: save_schedule gives one when it finds the id empty, and then also sets created_at
// from the service clock.
core::Schedule new_schedule(std::string name, core::ScheduleSpec spec, core::ScheduleAction action) {
  core::Schedule s;
  s.name = std::move(name);
  s.spec = std::move(spec);
  s.action = std::move(action);
  s.enabled = true;
  s.created_at = core::DateTime::now();
  return s;
}

// Adds or replaces by id. All checks come before update_settings, so a refused schedule leaves the
// settings as they were.
Result<core::Schedule> save_schedule(Service& service, core::Schedule schedule) {
  if (auto ok = core::validate_schedule_spec(schedule.spec); !ok)
    return unexpected(ServiceError::invalid_input(ok.error()));
  if (core::trim_unicode_ws(schedule.name).empty()) return unexpected(ServiceError::invalid_input("schedule name is empty"));
  if (auto* crawl = std::get_if<core::CrawlAction>(&schedule.action); crawl && crawl->config) {
    // Blank lines are dropped from this copy just for the checks; the stored config keeps its
    // start_urls as given.
    std::vector<std::string> urls(crawl->config->start_urls.begin(), crawl->config->start_urls.end());
    crawls::drop_blank_urls(urls);
    if (urls.empty()) return unexpected(ServiceError::invalid_input("a crawl schedule needs a start URL"));
    // Refused now, as a crawl start would refuse it at every run.
    const bool list_mode = crawl->config->mode == core::CrawlMode::List;
    if (auto ok = list_mode ? crawls::check_list_urls(urls) : crawls::check_start_urls(urls); !ok)
      return unexpected(ok.error());
    if (auto ok = crawls::check_saved_config(*crawl->config); !ok) return unexpected(ok.error());
  }
  // As a mirror start refuses it at every run.
  if (auto* mirror = std::get_if<core::MirrorOptions>(&schedule.action))
    if (auto ok = mirror::check_mirror_urls(*mirror); !ok) return unexpected(ok.error());
  // Without its own config a crawl depends on a profile: a named one must load now, and with no
  // name the settings must have a default profile.
  if (auto* crawl = std::get_if<core::CrawlAction>(&schedule.action); crawl && !crawl->config) {
    if (crawl->profile) {
      if (auto p = settings::load_profile(service, *crawl->profile); !p) return unexpected(p.error());
    } else if (!settings::snapshot(service).default_profile) {
      return unexpected(ServiceError::invalid_input("a crawl schedule needs a profile or a config"));
    }
  }
  core::Schedule stored;
  auto saved = settings::update_settings(service, [&](core::Settings& s) {
    if (schedule.id.empty()) {
      // Ten hex digits of a fresh UUID serve as the id.
      schedule.id = fsutil::uuid_v4_hex().substr(0, 10);
      schedule.created_at = service.clock().now();
    }
    // These four fields belong to the stored schedule. The caller may have edited an older copy,
    // and taking its values would undo what a run recorded meanwhile. An id not found is added as
    // it came.
    if (auto* old = find(s, schedule.id)) {
      schedule.created_at = old->created_at;
      schedule.last_run = old->last_run;
      schedule.last_result = old->last_result;
      schedule.baseline_crawl = old->baseline_crawl;
      *old = schedule;
    } else {
      s.schedules.push_back(schedule);
    }
    // Copied after the id and kept fields are filled in, so the caller gets what was stored.
    stored = schedule;
  });
  if (!saved) return unexpected(saved.error());
  return stored;
}

Status delete_schedule(Service& service, std::string_view id) {
  if (auto found = get_schedule(service, id); !found) {
    // The file may know it although this process has not seen it yet.
    settings::reload_if_changed(service);
    if (!get_schedule(service, id)) return unexpected(no_such(id));
  }
  // The schedule can vanish between the check above and this update, so what the callback really
  // erased decides the answer.
  bool removed = false;
  auto saved = settings::update_settings(service, [&](core::Settings& s) {
    auto n = std::erase_if(s.schedules, [&](const auto& x) { return x.id == id; });
    removed = n > 0;
  });
  if (!saved) return unexpected(saved.error());
  if (!removed) return unexpected(no_such(id));
  return {};
}

Result<core::Schedule> set_schedule_enabled(Service& service, std::string_view id, bool enabled) {
  if (!get_schedule(service, id)) {
    // As for deleting: another process may have added it since the last read.
    settings::reload_if_changed(service);
    if (!get_schedule(service, id)) return unexpected(no_such(id));
  }
  // Stays empty if the schedule is gone by the time the callback runs, which is then reported as
  // not found.
  std::optional<core::Schedule> out;
  auto saved = settings::update_settings(service, [&](core::Settings& s) {
    if (auto* x = find(s, id)) {
      x->enabled = enabled;
      out = *x;
    }
  });
  if (!saved) return unexpected(saved.error());
  if (!out) return unexpected(no_such(id));
  return *out;
}

// A schedule deleted during its run is passed over silently, and a failed save is logged, as there
// is no status to return.
void record_baseline(Service& service, std::string_view id, std::string_view crawl_id) {
  auto saved = settings::update_settings(service, [&](core::Settings& s) {
    if (auto* x = find(s, id)) x->baseline_crawl = std::string(crawl_id);
  });
  if (!saved) spdlog::warn("could not record the baseline of schedule {}: {}", id, saved.error().display());
}

// An empty last_run leaves the stored time alone; finish_run passes none, so it changes just the
// result.
void record_result(Service& service, std::string_view id, const core::ScheduleResult& result,
                   std::optional<core::DateTime> last_run) {
  auto saved = settings::update_settings(service, [&](core::Settings& s) {
    if (auto* x = find(s, id)) {
      if (last_run) x->last_run = *last_run;
      x->last_result = result;
    }
  });
  if (!saved) spdlog::warn("could not record the result of schedule {}: {}", id, saved.error().display());
}

// The event goes last, so a listener that then asks finds the run mark cleared and the result
// already handed to the settings. A failed save does not stop the later steps, or the schedule
// would stay marked as running. On a failed outcome, outputs and changes stay as the caller passed
// them.
core::ScheduleResult finish_run(Service& service, std::string_view id, core::ScheduleResult result,
                                const Result<ScheduleRunReport>& outcome) {
  result.finished_at = service.clock().now();
  if (outcome) {
    result.ok = true;
    result.message = outcome->message;
    result.outputs = outcome->outputs;
    result.changes = outcome->changes;
  } else {
    result.ok = false;
    result.message = outcome.error().message;
  }
  record_result(service, id, result, std::nullopt);
  {
    // The inner scope lets go of the mutex before the run lock is released and listeners are
    // called.
    std::lock_guard lock(service.running_schedules_mu);
    service.running_schedules.erase(std::string(id));
  }
  release_run_lock(service, id);
  broadcast_event(service, event::ScheduleFinished{std::string(id), result.message, result.changes, result.ok.value_or(false)});
  return result;
}

// A copy taken under the mutex: a run may start or end as soon as it is returned.
std::set<std::string> running_schedule_ids(const Service& service) {
  std::lock_guard lock(service.running_schedules_mu);
  return service.running_schedules;
}

bool is_schedule_running(const Service& service, std::string_view id) {
  std::lock_guard lock(service.running_schedules_mu);
  return service.running_schedules.contains(std::string(id));
}

}  // namespace brinvalk::service::scheduler
