#pragma once
// Mirror jobs of the service: the job list kept in mirrors.json, the jobs
// running in this process, and their start, wait, cancel and delete.
//
//   auto opts = service::mirror::options_from_wget_command("wget -m -k https://example.com/");
//   auto id = service::mirror::start_job(svc, opts->first);   // spawned on the caller's runtime
//   auto job = co_await service::mirror::wait_job(svc, *id);  // the record once it ended
//
// A job ends in its record: status completed (stop reason completed),
// cancelled (also at the quota), or failed with the error text. The list is
// written to mirrors.json (mode 0600) at the start and end of a job, and
// while it runs at most every 3 seconds when its progress moved, so that a
// process that ends mid-job leaves the figures it reached; each save is
// merged with the jobs other processes on the data directory wrote there;
// the record's options never hold the HTTP password (it reads "********").
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/broadcast.hpp"
#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/mirror/engine.hpp"
#include "brinvalk/mirror/events.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::mirror {

struct RunningMirror {
  std::shared_ptr<brinvalk::mirror::events::StopSignal> stop = std::make_shared<brinvalk::mirror::events::StopSignal>();
  core::async::BroadcastSender<brinvalk::mirror::events::MirrorEvent> events{Service::kEventCapacity};
  // When the list was last saved for this job's progress (the service's
  // clock) and whether its progress moved since.
  std::mutex progress_save_mu;
  core::DateTime progress_saved_at{};
  bool progress_unsaved = false;
};

// One event of the running job `id`: progress goes into the job's record
// (when the list holds it), and the list is saved when 3 seconds have passed
// since the last such save; start, progress and finish go out on the
// service's channel; every event goes to the job's own listeners. Answers
// whether one of them received it.
bool forward_job_event(Service& service, const std::string& id, RunningMirror& running,
                       brinvalk::mirror::events::MirrorEvent e);

// The options of a wget command line and the notes on options without
// effect. Errors: "unterminated single quote", "unterminated double quote"
// (InvalidInput), "config: …" of the option reader (Config). A command from
// elsewhere (an AI client) may be kept from reading local files.
Result<std::pair<core::MirrorOptions, std::vector<std::string>>> options_from_wget_command(
    std::string_view text, bool refuse_local_files = false);

struct StartOptions {
  std::string id;  // empty: a new one, 12 hexadecimal digits
  // Attached to the job when use_renderer is on and left running after it;
  // without one the job starts a browser of its own (see start_job).
  std::shared_ptr<brinvalk::mirror::engine::PageRenderer> renderer;
  brinvalk::mirror::engine::PrepareHooks hooks;  // test-only
};

// <data dir>/mirrors/<host of the first URL>-<first six of the id>: the
// folder of a job whose options name none or the current folder.
std::filesystem::path default_output_folder(const Service& service, const std::string& first_url,
                                            const std::string& id);

// "at least one URL is required" for options without a non-blank URL, which
// no job can start from.
Status check_mirror_urls(const core::MirrorOptions& options);

// Refuses options without a non-blank URL (check_mirror_urls), puts a job
// without a folder of its own into default_output_folder, checks the options
// (prepare_job), adds the job to the list as running,
// saves the list and spawns the job on the calling thread's runtime (call it
// from a task or a runtime thread). Errors of the set-up ("invalid url: …",
// "config: …") leave no job behind. Answers the job id.
// A job with use_renderer and no renderer given starts one Chromium of its
// own (the browser a rendering crawl would use, the job's proxy and
// certificate setting) before it downloads anything, and closes it when it
// ends; when no browser can be had the job fails with that error.
Result<std::string> start_job(std::shared_ptr<Service> service, core::MirrorOptions options, StartOptions start = {});

// The job's record once it has ended and that end is in mirrors.json and was
// announced (MirrorFinished); nullopt until then. A caller that ends its
// process on a record seen ended without this loses the saved end.
Result<std::optional<core::MirrorJob>> ended_job(Service& service, const std::string& id);

// Waits (polling ended_job) until the job has ended.
boost::asio::awaitable<Result<core::MirrorJob>> wait_job(std::shared_ptr<Service> service, std::string id);

// The job's events from now on (4096 are kept for a slow reader); an error
// when the job is not running.
Result<core::async::BroadcastReceiver<brinvalk::mirror::events::MirrorEvent>> subscribe_job(Service& service,
                                                                                           const std::string& id);

// Whether a job that ended without an error saved, kept or skipped no file
// while some failed, as when the site was down: it mirrored nothing.
bool mirrored_nothing(const core::MirrorJob& job);

// Newest first.
std::vector<core::MirrorJob> list_jobs(Service& service);
// "mirror job '<id>' does not exist" (NotFound).
Result<core::MirrorJob> get_job(Service& service, const std::string& id);
// Asks a running job to stop; "mirror job '<id>' is not running" (Conflict).
Status cancel_job(Service& service, const std::string& id);
// Whether a job of this process is still running: a job that another
// process runs reads running in the list as well.
bool any_job_running_here(Service& service);
// Removes a job that is not running from the list (its files stay);
// "the job is running; cancel it first" (Conflict).
Status delete_job(Service& service, const std::string& id);
// Writes mirrors.json, keeping the jobs other processes added, changed or
// deleted; a failure is logged, not returned.
void save_jobs(Service& service);
// The output folder of a job that another process runs now: its record in
// mirrors.json says running and the folder's lock is held. A record left
// running by a process that ended holds no lock.
std::optional<std::filesystem::path> running_elsewhere(Service& service);
// Whether a live job holds the lock on the job's output folder (an absolute
// one: a relative folder names nothing certain to another process).
bool runs_in_its_folder(const core::MirrorJob& job);

}  // namespace brinvalk::service::mirror
