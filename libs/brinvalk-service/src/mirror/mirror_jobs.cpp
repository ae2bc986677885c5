/*
 * Runs site mirrors as background jobs and keeps their list in step with mirrors.json, which other
 * processes write too. start_job prepares a job, registers it as running, lists it and spawns
 * run_job; events pass through forward_job_event until run_job ends the record and saves it.
 * running_mirrors holds what runs in this process, while mirror_jobs holds the records, each under
 * its own mutex. save_jobs takes mirror_jobs_mu itself, so it must be called without that lock.
 * Jobs seen running in another process are refreshed from the file before records are read.
 */
#include "brinvalk/service/mirror_jobs.hpp"

#include <spdlog/spdlog.h>
#include <sys/file.h>

#include <cerrno>
#include <map>
#include <set>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/mirror/wget.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/files.hpp"
#include "../fs_util.hpp"

namespace brinvalk::service::mirror {
namespace {

namespace asio = boost::asio;
namespace engine = brinvalk::mirror::engine;
namespace events = brinvalk::mirror::events;


std::string not_found(const std::string& id) { return "mirror job '" + id + "' does not exist"; }

void follow_jobs_elsewhere(Service& service);

// The pointer leads into the vector, so the caller must hold mirror_jobs_mu for as long as it uses
// it: a job added or deleted meanwhile can move the records.
core::MirrorJob* find_job(Service& s, const std::string& id) {
  for (auto& j : s.mirror_jobs) {
    if (j.id == id) return &j;
  }
  return nullptr;
}

// The sink shares ownership of the service and of the running state, so both live as long as the
// engine keeps it. The result of forward_job_event is dropped: a job goes on when nobody listens.
events::MirrorEventSink forward_events(std::shared_ptr<Service> service, std::string id,
                                       std::shared_ptr<RunningMirror> running) {
  return [service, id, running](events::MirrorEvent e) { forward_job_event(*service, id, *running, std::move(e)); };
}

// The browser of a job that renders and was handed none, found as a
// rendering crawl finds it.
asio::awaitable<Result<std::shared_ptr<engine::PageRenderer>>> start_renderer(Service& service,
                                                                             const engine::PreparedJob& job) {
  const auto& options = job.options;
  // Named: g++ 12 destroys a temporary among the arguments of an awaited call twice.
  std::optional<std::string> download_proxy = options.proxy;
  std::optional<CrawlEventSender> no_events;
  auto browser = co_await service.seams().chromium->ensure_installed(service, std::move(download_proxy),
                                                                     std::move(no_events));
  if (!browser) co_return unexpected(browser.error());
  MirrorBrowserSetup setup;
  setup.proxy = options.proxy;
  setup.ignore_https_errors = options.no_check_certificate;
  // The origins go along with the credentials, and neither is set without a user name. A user
  // without a password gets an empty one.
  if (options.http_user) {
    setup.basic_auth = std::pair{*options.http_user, options.http_password.value_or("")};
    setup.credential_origins = job.credential_origins;
  }
  co_return co_await service.seams().renderer->start_mirror_renderer(std::move(*browser), std::move(setup));
}

// Everything is taken by value because the coroutine outlives the start_job call that spawns it;
// references would dangle. A browser that cannot start ends the job as Failed without running the
// mirror.
asio::awaitable<void> run_job(std::shared_ptr<Service> service, std::string id, engine::PreparedJob job,
                              std::shared_ptr<RunningMirror> running) {
  std::optional<std::string> failure;
  std::shared_ptr<engine::PageRenderer> own;  // made for this job alone: closed when it ends
  if (job.options.use_renderer && !job.renderer) {
    auto started = co_await start_renderer(*service, job);
    if (started) {
      own = *started;
      job = engine::with_renderer(std::move(job), own);
    } else {
      spdlog::warn("mirror job {} cannot render its pages: {}", id, started.error().display());
      failure = started.error().message;
    }
  }
  // Holds an error until the mirror has run. It is not read when the browser failed, because
  // `failure` is then set and decides the record.
  core::Result<core::MirrorReport> outcome = tl::unexpected(core::CoreError::other("not run"));
  if (!failure) {
    auto sink = forward_events(service, id, running);
    auto stop = running->stop;
    outcome = co_await engine::run_mirror(std::move(job), std::move(sink), std::move(stop));
    if (!outcome) failure = outcome.error().display();
  }
  // Closes the browser started above; one handed in through the start options is left to its
  // owner.
  if (own) co_await own->shutdown();
  const auto finished_at = service->clock().now();
  {
    // The record ends and the job leaves the running set together, so that
    // nobody sees it finished and can still cancel it.
    std::scoped_lock lock(service->running_mirrors_mu, service->mirror_jobs_mu);
    // cancel_job takes these two mutexes one after the other. The scoped_lock acquires both with
    // deadlock avoidance, so the two cannot block each other for good.
    service->running_mirrors.erase(id);
    if (auto* rec = find_job(*service, id)) {
      // From here until the erase at the end, ended_job still answers "not yet" for this id. A
      // waiter thus gets the job after its record was saved and its finish broadcast, not before.
      service->mirror_jobs_ending.insert(id);
      rec->finished_at = finished_at;
      if (failure) {
        rec->status = core::MirrorJobStatus::Failed;
        rec->error = std::move(*failure);
      } else {
        // Every stop reason other than Completed is recorded as Cancelled; errors took the branch
        // above.
        rec->status = outcome->stop_reason == core::MirrorStopReason::Completed ? core::MirrorJobStatus::Completed
                                                                                : core::MirrorJobStatus::Cancelled;
        // The last progress event may lag behind the report, so the larger number wins: 40 in the
        // progress and 42 in the report give 42.
        rec->progress.files = std::max(rec->progress.files, outcome->files_saved);
        rec->report = std::move(*outcome);
        core::mask_secrets(*rec->report);
      }
    }
  }
  save_jobs(*service);
  // The job can be deleted as soon as it has left the running set; get_job then finds nothing and
  // no event is sent.
  if (auto rec = get_job(*service, id)) broadcast_event(*service, event::MirrorFinished{id, std::move(*rec)});
  std::lock_guard lock(service->mirror_jobs_mu);
  service->mirror_jobs_ending.erase(id);
}

}  // namespace

namespace {

constexpr std::int64_t kProgressSaveEverySecs = 3;

// Whether the list is due for a save of this job's progress: it moved, and
// 3 whole seconds have passed since the last one (a clock that went back has
// not passed them).
bool progress_save_due(RunningMirror& running, bool moved, core::DateTime now) {
  // A move that comes too early is remembered, not lost. With the last save at second 100, a move
  // at 101 returns false but stays unsaved; an event at 103 then returns true even if it moved
  // nothing itself, since 103 - 100 is 3.
  std::lock_guard lock(running.progress_save_mu);
  running.progress_unsaved = running.progress_unsaved || moved;
  if (!running.progress_unsaved || now.secs - running.progress_saved_at.secs < kProgressSaveEverySecs) return false;
  running.progress_saved_at = now;
  running.progress_unsaved = false;
  return true;
}

}  // namespace

// Started, Progress and Finished events also go to the service's listeners; the other kinds reach
// just the subscribers of this job. Returns whether the job's own channel accepted the event.
bool forward_job_event(Service& service, const std::string& id, RunningMirror& running, events::MirrorEvent e) {
  if (const auto* p = std::get_if<events::event::Progress>(&e)) {
    bool moved = false;
    {
      std::lock_guard lock(service.mirror_jobs_mu);
      if (auto* job = find_job(service, id)) {
        // Compared before the assignment, which would make the two equal.
        moved = job->progress != p->progress;
        job->progress = p->progress;
      }
    }
    // Outside the block above, because save_jobs locks mirror_jobs_mu again.
    if (progress_save_due(running, moved, service.clock().now())) save_jobs(service);
  }
  if (std::holds_alternative<events::event::Started>(e) || std::holds_alternative<events::event::Progress>(e) ||
      std::holds_alternative<events::event::Finished>(e)) {
    broadcast_event(service, event::Mirror{id, e});
  }
  // The event is moved last: `p` points into it and the broadcast above still copies it.
  return running.events.send(std::move(e)).has_value();
}

Result<std::pair<core::MirrorOptions, std::vector<std::string>>> options_from_wget_command(
    std::string_view text, bool refuse_local_files) {
  auto parsed = brinvalk::mirror::wget::options_from_wget_command(text, refuse_local_files);
  if (!parsed) {
    auto kind = parsed.error().kind == brinvalk::mirror::wget::CommandError::Kind::InvalidInput
                    ? ServiceErrorKind::InvalidInput
                    : ServiceErrorKind::Config;
    return unexpected(ServiceError::make(kind, parsed.error().display()));
  }
  return std::make_pair(std::move(parsed->options), std::move(parsed->notes));
}

namespace {

// Judges the written path and resolves nothing: "", "." and "./" are true, while "./out" and
// "a/.." are false.
bool is_current_directory(const std::filesystem::path& p) {
  for (const auto& part : p) {
    if (!part.empty() && part != ".") return false;
  }
  return true;
}

}  // namespace

// For "example.com:8080/a" and the id "0123456789ab" the scheme is added, the port is left out,
// and the folder is mirrors/example.com-012345. A URL that does not parse or has no host gives
// mirrors/site-012345. The piece of the id keeps mirrors of one host apart.
std::filesystem::path default_output_folder(const Service& service, const std::string& first_url,
                                            const std::string& id) {
  std::string text = first_url;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  std::string name = "site";
  if (auto url = core::Url::parse(text); url && !url->hostname().empty()) {
    name = std::string(url->hostname());  // without the port
    std::replace(name.begin(), name.end(), ':', '_');
  }
  return service.data_dir() / "mirrors" / (name + "-" + id.substr(0, 6));
}

// One URL that is not blank is enough; blank ones beside it are not refused here. Passing also
// means the list is not empty, which start_job relies on when it takes the first URL.
Status check_mirror_urls(const core::MirrorOptions& options) {
  if (std::none_of(options.urls.begin(), options.urls.end(),
                   [](const std::string& u) { return !core::trim_ascii_ws(u).empty(); }))
    return unexpected(ServiceError::invalid_input("at least one URL is required"));
  return {};
}

// The checks and the preparation come first, so a job they refuse leaves neither a running entry
// nor a record. The entry and the record must both exist before the spawn, because run_job looks
// them up when it ends.
Result<std::string> start_job(std::shared_ptr<Service> service, core::MirrorOptions options, StartOptions start) {
  auto runtime = core::async::RuntimeHandle::current();
  if (!runtime) return unexpected(ServiceError::internal("no async runtime runs on this thread"));
  if (auto ok = check_mirror_urls(options); !ok) return unexpected(ok.error());
  std::string id = start.id.empty() ? fsutil::uuid_v4_hex().substr(0, 12) : start.id;
  if (options.directory_prefix.empty() || is_current_directory(options.directory_prefix))
    options.directory_prefix = default_output_folder(*service, options.urls.front(), id);
  // The CA the service's own fetches trust is trusted by its mirrors too.
  if (!start.hooks.extra_ca_pem) start.hooks.extra_ca_pem = service->seams().fetch_hooks.extra_ca_pem;
  auto prepared = engine::prepare_job(options, start.hooks);
  if (!prepared) return unexpected(error::from_store_error(prepared.error()));
  if (prepared->options.use_renderer && start.renderer) {
    *prepared = engine::with_renderer(std::move(*prepared), start.renderer);
  }
  auto running = std::make_shared<RunningMirror>();
  const auto started_at = service->clock().now();
  // Counts as the first save, so progress is written 3 seconds after the start at the earliest.
  running->progress_saved_at = started_at;  // the save below
  {
    std::lock_guard lock(service->running_mirrors_mu);
    // The check and the insertion share one lock, so of two starts with the same id at the same
    // time one gets the conflict.
    if (service->running_mirrors.contains(id)) return unexpected(ServiceError::conflict("mirror job '" + id + "' is already running"));
    service->running_mirrors.emplace(id, running);
  }
  {
    std::lock_guard lock(service->mirror_jobs_mu);
    core::MirrorJob job;
    job.id = id;
    // The engine runs `prepared`, which was built from the options while they still had their
    // secrets. Masking before prepare_job would leave the mirror without its credentials.
    job.options = std::move(options);
    // The record is written to mirrors.json and shown: no secret in it.
    core::mask_secrets(job.options);
    job.status = core::MirrorJobStatus::Running;
    job.started_at = started_at;
    service->mirror_jobs.push_back(std::move(job));
  }
  save_jobs(*service);
  runtime->spawn(run_job(service, id, std::move(*prepared), running));
  return id;
}

// An error means the id is unknown, an empty optional that the job has not fully ended, and a
// value is a copy of the final record.
Result<std::optional<core::MirrorJob>> ended_job(Service& service, const std::string& id) {
  follow_jobs_elsewhere(service);
  std::lock_guard lock(service.mirror_jobs_mu);
  const auto* job = find_job(service, id);
  if (!job) return unexpected(ServiceError::not_found(not_found(id)));
  if (job->status == core::MirrorJobStatus::Running || service.mirror_jobs_ending.contains(id)) return std::nullopt;
  return *job;
}

// Polls every 100 milliseconds instead of waiting for an event, which also covers jobs of another
// process, whose end shows in the file or in the folder's lock. No lock is held while the timer
// waits.
asio::awaitable<Result<core::MirrorJob>> wait_job(std::shared_ptr<Service> service, std::string id) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto job = ended_job(*service, id);
    if (!job) co_return unexpected(job.error());
    if (*job) co_return std::move(**job);
    timer.expires_after(std::chrono::milliseconds(100));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// Works for jobs of this process alone, since the channel lives in the running entry; a job that
// runs elsewhere gives the conflict.
Result<core::async::BroadcastReceiver<events::MirrorEvent>> subscribe_job(Service& service, const std::string& id) {
  std::lock_guard lock(service.running_mirrors_mu);
  auto it = service.running_mirrors.find(id);
  if (it == service.running_mirrors.end()) return unexpected(ServiceError::conflict("mirror job '" + id + "' is not running"));
  return it->second->events.subscribe();
}

std::vector<core::MirrorJob> list_jobs(Service& service) {
  follow_jobs_elsewhere(service);
  std::vector<core::MirrorJob> jobs;
  {
    std::lock_guard lock(service.mirror_jobs_mu);
    jobs = service.mirror_jobs;
  }
  // Newest first; jobs with the same start time keep their order in the list. The copy is sorted
  // after the lock is released.
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const core::MirrorJob& a, const core::MirrorJob& b) { return b.started_at < a.started_at; });
  return jobs;
}

Result<core::MirrorJob> get_job(Service& service, const std::string& id) {
  follow_jobs_elsewhere(service);
  std::lock_guard lock(service.mirror_jobs_mu);
  if (auto* job = find_job(service, id)) return *job;
  return unexpected(ServiceError::not_found(not_found(id)));
}

// Asks the job to stop and returns at once; the record changes later, when run_job ends. A job
// that another process runs cannot be stopped from here and gives the conflict.
Status cancel_job(Service& service, const std::string& id) {
  std::lock_guard lock(service.running_mirrors_mu);
  if (auto it = service.running_mirrors.find(id); it != service.running_mirrors.end()) {
    it->second->stop->stop();
    return {};
  }
  // Taken while running_mirrors_mu is held. Code that needs both locks must keep this order or
  // take them together as run_job does.
  std::lock_guard jobs(service.mirror_jobs_mu);
  if (find_job(service, id) == nullptr) return unexpected(ServiceError::not_found(not_found(id)));
  return unexpected(ServiceError::conflict("mirror job '" + id + "' is not running"));
}

// A job leaves the map before its last save, so false does not mean that run_job has finished
// writing the list.
bool any_job_running_here(Service& service) {
  std::lock_guard lock(service.running_mirrors_mu);
  return !service.running_mirrors.empty();
}

// Removes the record alone; the mirrored files stay on disk.
Status delete_job(Service& service, const std::string& id) {
  {
    std::lock_guard lock(service.running_mirrors_mu);
    if (service.running_mirrors.contains(id)) {
      return unexpected(ServiceError::conflict("the job is running; cancel it first"));
    }
  }
  {
    std::lock_guard lock(service.mirror_jobs_mu);
    auto removed = std::erase_if(service.mirror_jobs, [&](const core::MirrorJob& j) { return j.id == id; });
    if (removed == 0) return unexpected(ServiceError::not_found(not_found(id)));
    // Tells merge_jobs that the record still in the file was deleted here. Without it the record
    // would look like another process's job and come back with the save.
    service.mirror_jobs_seen.insert(id);
  }
  save_jobs(service);
  return {};
}

namespace {

// The file as it is now; a missing, unreadable or invalid one holds no job.
std::vector<core::MirrorJob> jobs_on_disk(const std::filesystem::path& file) {
  auto text = fsutil::read_file(file);
  if (!text) return {};
  auto jobs = core::json::from_text<std::vector<core::MirrorJob>>(*text);
  return jobs ? std::move(*jobs) : std::vector<core::MirrorJob>{};
}

// Jobs another process was running when this one read the list: their
// record is the one that process writes, and once no live job holds the
// folder, a record still "running" was left by a process that ended.
void follow_jobs_elsewhere(Service& service) {
  {
    std::lock_guard lock(service.mirror_jobs_mu);
    // With nothing to follow, the usual case costs no file read.
    if (service.mirror_jobs_elsewhere.empty()) return;
  }
  std::map<std::string, core::MirrorJob> stored;
  for (auto& job : jobs_on_disk(service.data_dir() / "mirrors.json")) stored.emplace(job.id, std::move(job));
  // The lock table is read outside the list's lock.
  std::set<std::string> ended;
  for (auto& [id, job] : stored)
    if (job.status == core::MirrorJobStatus::Running && !runs_in_its_folder(job)) ended.insert(id);
  // The list was unlocked while the file and the folder locks were read, so each job is looked up
  // again and compared with its synced copy.
  std::lock_guard lock(service.mirror_jobs_mu);
  auto& followed = service.mirror_jobs_elsewhere;
  for (auto it = followed.begin(); it != followed.end();) {
    auto* job = find_job(service, *it);
    auto synced = service.mirror_jobs_synced.find(*it);
    // Deleted or changed by this process since: its own record stands.
    if (!job || synced == service.mirror_jobs_synced.end() || !(synced->second == *job)) {
      it = followed.erase(it);
      continue;
    }
    auto on_disk = stored.find(*it);
    // A record that is gone from the file leaves this process's copy to go by. Its folder was not
    // probed above, so it is probed now.
    core::MirrorJob now = on_disk != stored.end() ? on_disk->second : *job;
    const bool over = on_disk == stored.end() ? !runs_in_its_folder(now) : ended.contains(*it);
    if (now.status == core::MirrorJobStatus::Running && over) now.status = core::MirrorJobStatus::Interrupted;
    *job = now;
    // The synced copy is set to the same value, so the job still counts as unchanged: a save keeps
    // the file's record and does not write the Interrupted status concluded here over it.
    synced->second = std::move(now);
    if (job->status == core::MirrorJobStatus::Running) ++it;
    else it = followed.erase(it);
  }
}

// This process's list merged into the file's: a job this process changed
// since it last read or wrote it is written as it has it; an unchanged one
// keeps the file's record, and is gone when another process deleted it; one
// it deleted stays deleted; jobs it never had are another process's, kept.
// `written` gets the ids whose record is this process's.
std::vector<core::MirrorJob> merge_jobs(std::vector<core::MirrorJob> on_disk, const std::vector<core::MirrorJob>& ours,
                                        const std::map<std::string, core::MirrorJob>& synced,
                                        const std::set<std::string>& seen, std::set<std::string>& written) {
  // Unchanged means equal to the record last read or written; a job without a synced copy counts
  // as changed.
  auto untouched = [&](const core::MirrorJob& job) {
    auto it = synced.find(job.id);
    return it != synced.end() && it->second == job;
  };
  std::map<std::string, const core::MirrorJob*> by_id;
  for (const auto& job : ours) by_id.emplace(job.id, &job);
  std::set<std::string> placed;
  std::vector<core::MirrorJob> out;
  // Say the file has A, B and C and this process has a changed A, an unchanged B and a new D. The
  // result is our A, the file's B, C if its id was never seen here, then D, and `written` holds A
  // and D.
  for (auto& job : on_disk) {
    auto it = by_id.find(job.id);
    if (it == by_id.end()) {
      if (!seen.contains(job.id)) out.push_back(std::move(job));
      continue;
    }
    // The file may repeat an id; the first record takes the place and later ones are dropped.
    if (!placed.insert(job.id).second) continue;
    if (untouched(*it->second)) {
      out.push_back(std::move(job));
    } else {
      out.push_back(*it->second);
      written.insert(job.id);
    }
  }
  for (const auto& job : ours) {
    // An unchanged job that was not placed is missing from the file because another process
    // deleted it, so it is not written back.
    if (placed.contains(job.id) || untouched(job)) continue;
    placed.insert(job.id);
    out.push_back(job);
    written.insert(job.id);
  }
  return out;
}

}  // namespace

// Copies the list under mirror_jobs_mu and writes it under mirror_jobs_file_mu, so slow file work
// does not hold up readers of the list. A failed save is logged and not reported to the caller.
void save_jobs(Service& service) {
  std::vector<core::MirrorJob> jobs;
  std::map<std::string, core::MirrorJob> synced;
  std::set<std::string> seen;
  std::uint64_t snapshot = 0;
  {
    std::lock_guard lock(service.mirror_jobs_mu);
    // Every id listed now is remembered, so that its later absence from the list reads as a
    // deletion.
    for (const auto& job : service.mirror_jobs) service.mirror_jobs_seen.insert(job.id);
    jobs = service.mirror_jobs;
    synced = service.mirror_jobs_synced;
    seen = service.mirror_jobs_seen;
    snapshot = ++service.mirror_jobs_snapshots;
  }
  if (const auto& hook = service.seams().mirror_jobs_saving) hook();
  std::lock_guard writing(service.mirror_jobs_file_mu);
  // A save that copied the list later has written it already.
  if (snapshot < service.mirror_jobs_written) return;
  const auto file = service.data_dir() / "mirrors.json";
  // Read, merge and write under the lock every process takes for this file;
  // without it (cannot be opened or locked) the save goes on unguarded.
  auto file_lock = fsutil::open_lock_file(service.data_dir() / "mirrors.lock");
  if (file_lock) {
    // A signal can interrupt the wait for the lock, so EINTR tries again; another error ends the
    // loop.
    while (::flock(file_lock->get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  std::set<std::string> ours_written;
  auto merged = merge_jobs(jobs_on_disk(file), jobs, synced, seen, ours_written);
  auto text = core::json::to_pretty(merged);
  if (!text) {
    spdlog::warn("could not save mirrors.json: {}", text.error().display());
    return;
  }
  if (auto saved = settings::write_file_atomic(file, *text, true); !saved) {
    spdlog::warn("could not save mirrors.json: {}", saved.error().display());
    return;
  }
  // Set after a successful write alone, so a failed save does not make an older one that is still
  // waiting give up.
  service.mirror_jobs_written = snapshot;
  std::lock_guard lock(service.mirror_jobs_mu);
  // The copy that was written is recorded, not the list as it is now. A job that changed during
  // the write therefore still differs from its synced copy and is written by the next save.
  for (const auto& job : jobs)
    if (ours_written.contains(job.id)) service.mirror_jobs_synced[job.id] = job;
}

// A relative folder gives false: it was relative to the working directory of the process that
// wrote it, which may not be this one's.
bool runs_in_its_folder(const core::MirrorJob& job) {
  const auto& folder = job.options.directory_prefix;
  return folder.is_absolute() && store::exclusive_flock_held(folder);
}

std::optional<std::filesystem::path> running_elsewhere(Service& service) {
  for (const auto& job : jobs_on_disk(service.data_dir() / "mirrors.json")) {
    if (job.status != core::MirrorJobStatus::Running) continue;
    {
      std::lock_guard lock(service.running_mirrors_mu);
      // Jobs of this process are passed over; their own folder locks would otherwise make them
      // look like another process's.
      if (service.running_mirrors.contains(job.id)) continue;
    }
    if (runs_in_its_folder(job)) return job.options.directory_prefix;
  }
  return std::nullopt;
}

// At least one failure is required: 3 failed files and zeros elsewhere give true, while a report
// of nothing but zeros gives false. So does a job without a report, such as one that still runs.
bool mirrored_nothing(const core::MirrorJob& job) {
  if (!job.report) return false;
  const auto& r = *job.report;
  return r.files_saved == 0 && r.files_unchanged == 0 && r.files_skipped == 0 && r.files_failed > 0;
}

}  // namespace brinvalk::service::mirror
