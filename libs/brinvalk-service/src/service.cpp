#include "brinvalk/service/service.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fs_util.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::service {

namespace fs = std::filesystem;

namespace {

Status make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unexpected(error::cannot_create(dir, ec));
  return {};
}

// The plugins folder with the built-in plugins, filled beside its place and
// moved in whole: another program opening the same new data directory at
// that moment finds no folder (and makes its own) or a full one, never one
// still being filled, whose crawl would then run without the plugins.
Status make_plugins_folder(const fs::path& dir, const fs::path& plugins_dir) {
  const fs::path staging = dir / (".plugins-" + fsutil::uuid_v4_hex());
  if (::mkdir(staging.c_str(), 0777) != 0) {
    // Where no folder can be made beside it, in place as before.
    if (auto ok = make_dirs(plugins_dir); !ok) return unexpected(ok.error());
    plugins::install_builtin_plugins(plugins_dir);
    return {};
  }
  plugins::install_builtin_plugins(staging);
  const int err = fsutil::rename_no_replace(staging, plugins_dir);
  if (err == 0) return {};
  std::error_code ec;
  fs::remove_all(staging, ec);
  // Another program's folder came first: it is as full as this one.
  if (err == EEXIST || err == ENOTEMPTY) return {};
  return unexpected(error::cannot_create(plugins_dir, std::error_code(err, std::generic_category())));
}

// Running jobs belonged to a process that is gone, but for those whose
// folder a live job still holds: another process runs them.
std::vector<core::MirrorJob> load_mirror_jobs(const fs::path& dir) {
  auto text = fsutil::read_file(dir / "mirrors.json");
  if (!text) return {};
  auto jobs = core::json::from_text<std::vector<core::MirrorJob>>(*text);
  if (!jobs) {
    spdlog::warn("mirrors.json is invalid ({}); ignoring it", jobs.error().display());
    return {};
  }
  for (auto& job : *jobs) {
    if (job.status == core::MirrorJobStatus::Running && !mirror::runs_in_its_folder(job))
      job.status = core::MirrorJobStatus::Interrupted;
  }
  return std::move(*jobs);
}

}  // namespace

Service::Service(ServiceOptions options, std::shared_ptr<const Clock> clock, core::Settings settings)
    : settings(std::move(settings)), options_(std::move(options)), clock_(std::move(clock)) {}

Service::~Service() {
  end_startup_sweep = true;
  if (startup_sweep.joinable()) startup_sweep.join();
  plugins.reset();
  std::lock_guard lock(scheduler_mu);
  if (scheduler.lock_fd >= 0) ::close(scheduler.lock_fd);
}

Result<std::shared_ptr<Service>> open_service(ServiceOptions options, std::shared_ptr<const Clock> clock) {
  const fs::path dir = options.data_dir;
  // The data directory holds credentials (settings, cookies, crawl
  // configurations): private to the user.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (dir.has_parent_path()) {
      if (auto ok = make_dirs(dir.parent_path()); !ok) return unexpected(ok.error());
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return unexpected(error::cannot_create(dir, std::error_code(errno, std::generic_category())));
    // A file in its place: said of the directory, not of the first folder
    // that cannot be made inside it.
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
      return unexpected(error::cannot_create(dir, std::make_error_code(std::errc::not_a_directory)));
  }
  for (const char* sub : {"crawls", "profiles", "logs"}) {
    if (auto ok = make_dirs(dir / sub); !ok) return unexpected(ok.error());
  }

  auto settings = settings::load_settings(dir);

  // The plugins folder is made once; a folder (or anything) the user already
  // has is left alone.
  auto plugins_dir = dir / "plugins";
  if (!fs::exists(fs::symlink_status(plugins_dir, ec)) && !fs::exists(plugins_dir, ec)) {
    if (options.write_builtin_plugins) {
      if (auto ok = make_plugins_folder(dir, plugins_dir); !ok) return unexpected(ok.error());
    } else if (auto ok = make_dirs(plugins_dir); !ok) {
      return unexpected(ok.error());
    }
  }
  const bool load_plugins = options.load_plugins;

  auto host = std::make_shared<brinvalk::plugins::PluginHost>(plugins::service_limits());
  plugins::load_plugin_state(*host, dir / "plugin-state");
  auto service = std::make_shared<Service>(std::move(options), std::move(clock), std::move(settings));
  service->settings_mtime = fsutil::file_stamp(settings::settings_path(dir));
  service->mirror_jobs = load_mirror_jobs(dir);
  for (const auto& job : service->mirror_jobs) {
    service->mirror_jobs_synced.emplace(job.id, job);
    service->mirror_jobs_seen.insert(job.id);
    if (job.status == core::MirrorJobStatus::Running) service->mirror_jobs_elsewhere.insert(job.id);
  }
  service->plugins = std::move(host);
  if (!load_plugins) return service;
  if (auto ok = plugins::load_plugin_folder(*service->plugins, plugins_dir); !ok)
    spdlog::warn("plugins directory not loaded: {}", ok.error().display());
  plugins::sync_disabled_plugins(*service);
  return service;
}

core::async::BroadcastReceiver<ServiceEvent> subscribe_events(const Service& service) {
  return service.events.subscribe();
}

void broadcast_event(const Service& service, ServiceEvent event) { (void)service.events.send(std::move(event)); }

void request_stop(Service& service) {
  service.stop = true;
  service.wake.notify_waiters();
}

}  // namespace brinvalk::service
