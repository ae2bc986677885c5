// The scheduler screen's operations over the service's schedules, and the
// download screen's over its site-mirror jobs. Both keep a ready list for
// the screens, rebuilt by the event pump and after every change.
#include "backend/notice_texts.hpp"
#include "backend/path_texts.hpp"
#include "backend/schedule_rows.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/schedules.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend {

// ---- Schedules ---------------------------------------------------------------------

std::vector<ScheduleRow> ServiceBackend::schedules() {
  std::lock_guard lock(schedules_mu_);
  return schedule_rows_;
}

void ServiceBackend::set_schedule_enabled(std::string id, bool enabled) {
  // A refusal becomes a notice rather than a return value; the rows are rebuilt either way, so the
  // list goes back to what is stored.
  if (auto ok = service::scheduler::set_schedule_enabled(*service_, id, enabled); !ok)
    push_notice(1, ok.error().message);
  refresh_schedules();
}

Done ServiceBackend::save_schedule(ScheduleRequest request) {
  // The crawl starts from a copy of the default settings, so replacing its start URLs leaves the
  // defaults alone. Failures further down go back to the caller as text, without a notice, and
  // return before the rows are rebuilt.
  auto config = gui_settings_copy().default_config;
  config.start_urls = {std::string(core::trim_unicode_ws(request.url))};
  auto spec = schedule_spec(request.timing, core::DateTime::now());
  if (!spec) return tl::unexpected(spec.error());
  auto schedule = service::scheduler::new_schedule(request.name, std::move(*spec),
                                                   core::CrawlAction{std::nullopt, std::move(config), request.name});
  schedule.exports = schedule_exports(service_->data_dir(), request.exports);
  schedule.alert_webhook = std::move(request.webhook);
  if (auto saved = service::scheduler::save_schedule(*service_, std::move(schedule)); !saved)
    return tl::unexpected(service_error_text(saved.error()));
  refresh_schedules();
  return {};
}

void ServiceBackend::delete_schedule(std::string id) {
  if (auto ok = service::scheduler::delete_schedule(*service_, id); !ok) push_notice(1, ok.error().message);
  refresh_schedules();
}

void ServiceBackend::run_schedule_now(std::string id) {
  // What the coroutine needs is passed as arguments, which its frame keeps, because a lambda's
  // captures would be gone once this method returns. The weak pointer lets the backend end while
  // the task is pending; the service itself is held.
  auto task = [](std::weak_ptr<ServiceBackend> weak, std::shared_ptr<service::Service> svc,
                 std::string schedule) -> boost::asio::awaitable<void> {
    auto started = co_await service::scheduler::run_schedule(svc, schedule);
    if (started) co_return;
    if (auto self = weak.lock()) self->push_notice(1, started.error().message);
  };
  handle_.spawn(task(weak_from_this(), service_, std::move(id)));
}

// ---- Site downloads ------------------------------------------------------------------

namespace {

// The screen writes the counts in the user's language; `latest` is the last
// progress event of a running job, newer than the job record.
DownloadRow download_row(const core::MirrorJob& job, const core::MirrorProgress* latest) {
  DownloadRow row;
  row.id = job.id;
  const auto& urls = job.options.urls;
  row.site = site_with_others(urls);
  row.output = path_text(job.options.directory_prefix);
  row.error = job.error;
  if (job.report && job.report->root_index_path) row.index_page = path_text(*job.report->root_index_path);
  // One source serves all three counts, so that files, bytes and queue come from the same moment.
  const auto& progress = latest ? *latest : job.progress;
  row.files = progress.files;
  row.bytes = progress.bytes;
  row.queued = progress.queued;
  if (job.report) row.failed_files = job.report->files_failed;
  const auto d = progress.files, all = progress.files + progress.queued;
  // Share of the files known so far: 30 done and 10 queued give 75. It can fall while a job finds
  // more files, and a job with neither gives 0 instead of dividing by zero.
  const float share = all == 0 ? 0.0f : static_cast<float>(static_cast<double>(d) * 100.0 / static_cast<double>(all));
  switch (job.status) {
    case core::MirrorJobStatus::Running:
      row.status = 1;
      // When the queue runs empty for a moment the share is 100; the cap keeps a running job from
      // looking complete.
      row.percent = std::min(share, 99.0f);
      break;
    case core::MirrorJobStatus::Completed:
      // A site that never answered leaves a completed job with nothing in
      // it: that is no finished copy, and the first failure says why.
      if (service::mirror::mirrored_nothing(job)) {
        row.status = 4;
        row.percent = share;
        // Without a recorded reason the job's own error, if it has one, stays.
        if (auto why = nothing_saved_reason(job)) row.error = std::move(why);
      } else {
        row.status = 2;
        row.percent = 100;
      }
      break;
    case core::MirrorJobStatus::Failed:
      row.status = 4;
      row.percent = share;
      break;
    case core::MirrorJobStatus::Interrupted:
      // An error the job already has is kept; the fallthrough then gives the row the same status 3
      // as a cancelled job.
      if (!row.error) row.error = std::string(kDownloadInterrupted);
      [[fallthrough]];
    case core::MirrorJobStatus::Cancelled:
      row.status = 3;
      row.percent = share;
      break;
  }
  return row;
}

}  // namespace

void ServiceBackend::refresh_downloads() {
  std::map<std::string, core::MirrorProgress> progress;
  {
    // Copied under its own lock, which is let go before the jobs are listed, so the event listener
    // can go on storing progress while the rows are built. The two locks are never held together
    // here.
    std::lock_guard lock(download_progress_mu_);
    progress = download_progress_;
  }
  std::vector<DownloadRow> rows;
  for (const auto& job : service::mirror::list_jobs(*service_)) {
    // A job without an entry, as after its finish event erased it, shows the counts of its record.
    auto it = progress.find(job.id);
    rows.push_back(download_row(job, it == progress.end() ? nullptr : &it->second));
  }
  std::lock_guard lock(downloads_mu_);
  download_rows_ = std::move(rows);
}

void ServiceBackend::note_download_progress(const service::event::Mirror& event) {
  const auto* p = std::get_if<brinvalk::mirror::events::event::Progress>(&event.event);
  if (!p) return;
  std::lock_guard lock(download_progress_mu_);
  // Each Progress event replaces the one before it for the same job, so just the newest counts
  // wait for the next refresh_downloads().
  download_progress_[event.job_id] = p->progress;
}

Expected<std::string> ServiceBackend::start_download(MirrorOptions options) {
  // Must come before the empty check, so that a list of nothing but blanks is refused like an
  // empty one.
  service::crawls::drop_blank_urls(options.urls);
  if (options.urls.empty())
    return tl::unexpected(desktop::i18n::translate_key("backend.error.no_url", "Enter at least one website address"));
  for (const auto& u : options.urls)
    if (!u.starts_with("http://") && !u.starts_with("https://"))
      return tl::unexpected(
          desktop::i18n::translate_key("backend.error.url_scheme", "The URL must start with http:// or https://"));
  // A folder named in bytes that are not UTF-8 is used as given.
  if (const auto& folder = options.directory_prefix.native(); core::is_valid_utf8(folder))
    options.directory_prefix = expand_home(core::trim_unicode_ws(folder));
  // The job runs on the service's runtime: started from one of its tasks.
  auto start = [](std::shared_ptr<service::Service> svc, core::MirrorOptions o) -> boost::asio::awaitable<service::Result<std::string>> {
    co_return service::mirror::start_job(svc, std::move(o));
  };
  auto id = call(start(service_, std::move(options)));
  if (!id) return tl::unexpected(service_error_text(id.error()));
  refresh_downloads();
  return *id;
}

void ServiceBackend::cancel_download(std::string job_id) {
  // No refresh follows here: poll_status() rebuilds the download rows on its rounds, which start
  // with a 250 ms wait.
  if (auto ok = service::mirror::cancel_job(*service_, job_id); !ok) push_notice(1, ok.error().message);
}

std::vector<DownloadRow> ServiceBackend::download_rows() {
  std::lock_guard lock(downloads_mu_);
  return download_rows_;
}

void ServiceBackend::delete_download(std::string job_id) {
  if (auto ok = service::mirror::delete_job(*service_, job_id); !ok) push_notice(1, ok.error().message);
  refresh_downloads();
}

void ServiceBackend::clear_finished_downloads() {
  // Asks for every listed job to be deleted, whatever its status, and leaves it to delete_job()
  // which ones may go; a refusal raises no notice, unlike in delete_download().
  for (const auto& job : service::mirror::list_jobs(*service_)) (void)service::mirror::delete_job(*service_, job.id);
  refresh_downloads();
}

}  // namespace brinvalk::backend
