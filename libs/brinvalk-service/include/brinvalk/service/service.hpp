#pragma once
// The one service object of a process: the data directory, the settings, the
// open crawls, the scheduler's claim and the event channel that the desktop
// program, the command-line program and the MCP tools share.
//
//   auto svc = service::open_service({.data_dir = dir}, std::make_shared<SystemClock>());
//
// Operations on it are free functions in the module namespaces
// (service::settings, service::crawls, service::queries, ...). Every lock
// below is held briefly and never across a wait. Lock order: settings_write,
// then the file lock on settings.lock, then one of settings_mu and mtime_mu.
// All other locks are leaves.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "brinvalk/core/async/broadcast.hpp"
#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/core/config/settings.hpp"
#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/events.hpp"
#include "brinvalk/service/file_time.hpp"
#include "brinvalk/service/seams.hpp"

namespace brinvalk::plugins {
class PluginHost;
}

namespace brinvalk::service {

struct OpenCrawlHandle;
namespace mirror {
struct RunningMirror;
}

struct ServiceOptions {
  std::filesystem::path data_dir;
  std::uint64_t tick_secs = 30;  // scheduler wake-up period; at least 1 is used
  bool write_builtin_plugins = true;
  // Off for work that runs no plugin: a script's on_load may take up to the
  // hook limit, and listing the schedules need not wait for it.
  bool load_plugins = true;
  // Filled by the subsystems that render pages and keep plugin data; the
  // defaults render nothing and keep no plugin data.
  ServiceSeams seams;
};

enum class SchedulerMode : std::uint8_t { Interactive, Background };

// The claim on scheduler.lock: the open descriptor while held.
struct SchedulerSlot {
  int lock_fd = -1;
  SchedulerMode mode = SchedulerMode::Interactive;
  bool handed_over = false;
};

class Service {
 public:
  static constexpr std::size_t kEventCapacity = 4096;

  Service(ServiceOptions options, std::shared_ptr<const Clock> clock, core::Settings settings);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  const std::filesystem::path& data_dir() const { return options_.data_dir; }
  const ServiceOptions& options() const { return options_; }
  const Clock& clock() const { return *clock_; }
  const ServiceSeams& seams() const { return options_.seams; }

  // Settings: the in-memory copy, its file's last-seen time, and the mutex
  // that serialises every change and reload of this process.
  mutable std::shared_mutex settings_mu;
  core::Settings settings;
  mutable std::mutex mtime_mu;
  std::optional<FileStamp> settings_mtime;
  std::mutex settings_write;

  core::async::BroadcastSender<ServiceEvent> events{kEventCapacity};

  mutable std::mutex open_crawls_mu;
  std::map<std::string, std::shared_ptr<OpenCrawlHandle>> open_crawls;
  // Under open_crawls_mu: ids of crawls whose close waits for their holders.
  // Still taken, so that a close that gives up puts its crawl back under its
  // id, and its answer never names another crawl opened meanwhile.
  std::set<std::string> closing_crawl_ids;

  // Mirror jobs as loaded from mirrors.json (running ones as interrupted,
  // unless another process still runs them).
  std::mutex mirror_jobs_mu;
  std::vector<core::MirrorJob> mirror_jobs;
  std::uint64_t mirror_jobs_snapshots = 0;  // under mirror_jobs_mu: the number of the latest save's copy
  // Other processes write mirrors.json too: a save keeps their jobs and
  // writes only what this process changed. Under mirror_jobs_mu: each job as
  // this process last read or wrote it, and every id its list has held.
  std::map<std::string, core::MirrorJob> mirror_jobs_synced;
  std::set<std::string> mirror_jobs_seen;
  // Under mirror_jobs_mu: jobs whose record has ended while its save and its
  // finish event are still to come.
  std::set<std::string> mirror_jobs_ending;
  // Under mirror_jobs_mu: jobs another process was running when this one
  // read the list; their record is followed in the file while they run.
  std::set<std::string> mirror_jobs_elsewhere;
  // The writes of mirrors.json, in snapshot order: an older copy of the list
  // never replaces a newer one on disk.
  std::mutex mirror_jobs_file_mu;
  std::uint64_t mirror_jobs_written = 0;  // the snapshot number on disk
  // Mirror jobs running in this process: their stop signal and event channel.
  // Taken before mirror_jobs_mu when both are needed.
  std::mutex running_mirrors_mu;
  std::map<std::string, std::shared_ptr<mirror::RunningMirror>> running_mirrors;

  std::mutex scheduler_mu;
  SchedulerSlot scheduler;
  // Ids of the schedule runs in progress in this process.
  mutable std::mutex running_schedules_mu;
  std::set<std::string> running_schedules;

  std::atomic<bool> stop{false};
  core::async::Notify wake;
  // Asks a running card build or cards export to stop.
  std::atomic<bool> card_job_cancel{false};
  // Held while an answer is added to a crawl's test runs (read, change, write).
  std::mutex card_runs_mu;

  // The managed Chromium install of this process: whether one runs, and its
  // latest report (cleared when it ends).
  std::atomic<bool> chromium_installing{false};
  mutable std::mutex chromium_progress_mu;
  std::optional<render::InstallProgress> chromium_progress;
  // The plugins of the data directory's plugins folder.
  std::shared_ptr<brinvalk::plugins::PluginHost> plugins;

  // The clearing of the export folders at the start of a long-lived program
  // (exports::start_export_folder_sweep); it ends with the service.
  std::thread startup_sweep;
  std::atomic<bool> end_startup_sweep{false};

 private:
  ServiceOptions options_;
  std::shared_ptr<const Clock> clock_;
};

// Creates the data directory and its folders, loads the settings and the
// mirror jobs. Fails only when a folder cannot be created.
Result<std::shared_ptr<Service>> open_service(ServiceOptions options, std::shared_ptr<const Clock> clock);

// A receiver of the events sent from now on.
core::async::BroadcastReceiver<ServiceEvent> subscribe_events(const Service& service);
// Sends to every current receiver; dropped when there is none.
void broadcast_event(const Service& service, ServiceEvent event);

// Sets the stop flag and wakes the scheduler loop's waiters.
void request_stop(Service& service);

}  // namespace brinvalk::service
