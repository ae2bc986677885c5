#include "brinvalk/service/mirror_jobs.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/mirror/wget.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "../fs_util.hpp"

namespace brinvalk::service::mirror {
namespace {

namespace asio = boost::asio;
namespace engine = brinvalk::mirror::engine;
namespace events = brinvalk::mirror::events;

constexpr const char* kMaskedPassword = "********";

std::string not_found(const std::string& id) { return "mirror job '" + id + "' does not exist"; }

core::MirrorJob* find_job(Service& s, const std::string& id) {
  for (auto& j : s.mirror_jobs) {
    if (j.id == id) return &j;
  }
  return nullptr;
}

events::MirrorEventSink forward_events(std::shared_ptr<Service> service, std::string id,
                                       std::shared_ptr<RunningMirror> running) {
  return [service, id, running](events::MirrorEvent e) { forward_job_event(*service, id, *running, std::move(e)); };
}

asio::awaitable<void> run_job(std::shared_ptr<Service> service, std::string id, engine::PreparedJob job,
                              std::shared_ptr<RunningMirror> running) {
  auto sink = forward_events(service, id, running);
  auto stop = running->stop;
  auto outcome = co_await engine::run_mirror(std::move(job), std::move(sink), std::move(stop));
  const auto finished_at = service->clock().now();
  {
    std::lock_guard lock(service->mirror_jobs_mu);
    if (auto* rec = find_job(*service, id)) {
      rec->finished_at = finished_at;
      if (!outcome) {
        rec->status = core::MirrorJobStatus::Failed;
        rec->error = outcome.error().display();
      } else {
        rec->status = outcome->stop_reason == core::MirrorStopReason::Completed ? core::MirrorJobStatus::Completed
                                                                                : core::MirrorJobStatus::Cancelled;
        rec->progress.files = std::max(rec->progress.files, outcome->files_saved);
        rec->report = std::move(*outcome);
      }
    }
  }
  save_jobs(*service);
  {
    std::lock_guard lock(service->running_mirrors_mu);
    service->running_mirrors.erase(id);
  }
  if (auto rec = get_job(*service, id)) broadcast_event(*service, event::MirrorFinished{id, std::move(*rec)});
}

}  // namespace

bool forward_job_event(Service& service, const std::string& id, RunningMirror& running, events::MirrorEvent e) {
  if (const auto* p = std::get_if<events::event::Progress>(&e)) {
    std::lock_guard lock(service.mirror_jobs_mu);
    if (auto* job = find_job(service, id)) job->progress = p->progress;
  }
  if (std::holds_alternative<events::event::Started>(e) || std::holds_alternative<events::event::Progress>(e) ||
      std::holds_alternative<events::event::Finished>(e)) {
    broadcast_event(service, event::Mirror{id, e});
  }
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

bool is_current_directory(const std::filesystem::path& p) {
  for (const auto& part : p) {
    if (!part.empty() && part != ".") return false;
  }
  return true;
}

}  // namespace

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

Result<std::string> start_job(std::shared_ptr<Service> service, core::MirrorOptions options, StartOptions start) {
  auto runtime = core::async::RuntimeHandle::current();
  if (!runtime) return unexpected(ServiceError::internal("no async runtime runs on this thread"));
  if (std::none_of(options.urls.begin(), options.urls.end(),
                   [](const std::string& u) { return !core::trim_ascii_ws(u).empty(); })) {
    return unexpected(ServiceError::invalid_input("at least one URL is required"));
  }
  std::string id = start.id.empty() ? fsutil::uuid_v4_hex().substr(0, 12) : start.id;
  if (options.directory_prefix.empty() || is_current_directory(options.directory_prefix))
    options.directory_prefix = default_output_folder(*service, options.urls.front(), id);
  auto prepared = engine::prepare_job(options, start.hooks);
  if (!prepared) return unexpected(error::from_store_error(prepared.error()));
  if (prepared->options.use_renderer && start.renderer) {
    *prepared = engine::with_renderer(std::move(*prepared), start.renderer);
  }
  auto running = std::make_shared<RunningMirror>();
  {
    std::lock_guard lock(service->running_mirrors_mu);
    if (service->running_mirrors.contains(id)) return unexpected(ServiceError::conflict("mirror job '" + id + "' is already running"));
    service->running_mirrors.emplace(id, running);
  }
  {
    std::lock_guard lock(service->mirror_jobs_mu);
    core::MirrorJob job;
    job.id = id;
    job.options = std::move(options);
    // The record is written to mirrors.json and shown: no password in it.
    if (job.options.http_password) job.options.http_password = kMaskedPassword;
    job.status = core::MirrorJobStatus::Running;
    job.started_at = service->clock().now();
    service->mirror_jobs.push_back(std::move(job));
  }
  save_jobs(*service);
  runtime->spawn(run_job(service, id, std::move(*prepared), running));
  return id;
}

asio::awaitable<Result<core::MirrorJob>> wait_job(std::shared_ptr<Service> service, std::string id) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto job = get_job(*service, id);
    if (!job || job->status != core::MirrorJobStatus::Running) co_return job;
    timer.expires_after(std::chrono::milliseconds(100));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

Result<core::async::BroadcastReceiver<events::MirrorEvent>> subscribe_job(Service& service, const std::string& id) {
  std::lock_guard lock(service.running_mirrors_mu);
  auto it = service.running_mirrors.find(id);
  if (it == service.running_mirrors.end()) return unexpected(ServiceError::conflict("mirror job '" + id + "' is not running"));
  return it->second->events.subscribe();
}

std::vector<core::MirrorJob> list_jobs(Service& service) {
  std::vector<core::MirrorJob> jobs;
  {
    std::lock_guard lock(service.mirror_jobs_mu);
    jobs = service.mirror_jobs;
  }
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const core::MirrorJob& a, const core::MirrorJob& b) { return b.started_at < a.started_at; });
  return jobs;
}

Result<core::MirrorJob> get_job(Service& service, const std::string& id) {
  std::lock_guard lock(service.mirror_jobs_mu);
  if (auto* job = find_job(service, id)) return *job;
  return unexpected(ServiceError::not_found(not_found(id)));
}

Status cancel_job(Service& service, const std::string& id) {
  std::lock_guard lock(service.running_mirrors_mu);
  if (auto it = service.running_mirrors.find(id); it != service.running_mirrors.end()) {
    it->second->stop->stop();
    return {};
  }
  std::lock_guard jobs(service.mirror_jobs_mu);
  if (find_job(service, id) == nullptr) return unexpected(ServiceError::not_found(not_found(id)));
  return unexpected(ServiceError::conflict("mirror job '" + id + "' is not running"));
}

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
  }
  save_jobs(service);
  return {};
}

void save_jobs(Service& service) {
  std::vector<core::MirrorJob> jobs;
  {
    std::lock_guard lock(service.mirror_jobs_mu);
    jobs = service.mirror_jobs;
  }
  auto text = core::json::to_pretty(jobs);
  if (!text) {
    spdlog::warn("could not save mirrors.json: {}", text.error().display());
    return;
  }
  if (auto saved = settings::write_file_atomic(service.data_dir() / "mirrors.json", *text, true); !saved) {
    spdlog::warn("could not save mirrors.json: {}", saved.error().message);
  }
}

}  // namespace brinvalk::service::mirror
