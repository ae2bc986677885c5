// The follow-up of a scheduled run: the wait for its crawl, then imports,
// the baseline comparison into changes.json, exports and the alert.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/analysis/post/compare.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/run_message.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/service/start_failures.hpp"

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` in the
// coroutines below and then takes the frame's own `delete` for a mismatch: a
// false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace brinvalk::service::scheduler {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::CrawlState;

namespace {

std::string_view state_name(CrawlState s) {
  static constexpr std::array<std::string_view, 6> names = {"Idle", "Running", "Paused", "Analysing", "Finished", "Failed"};
  auto i = static_cast<std::size_t>(s);
  return i < names.size() ? names[i] : "Failed";
}

awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The state the crawl's run ended in.
awaitable<Result<CrawlState>> wait_for_end(std::shared_ptr<Service> service, const std::string& crawl_id) {
  auto handle = crawls::get_open_crawl(*service, crawl_id);
  if (!handle) co_return unexpected(handle.error());
  while ((*handle)->starting) co_await sleep_for(std::chrono::milliseconds(20));
  std::optional<crawler::Crawler> engine;
  {
    std::lock_guard lock((*handle)->crawler_mu);
    engine = (*handle)->crawler;
  }
  handle->reset();
  if (engine) {
    auto settled = co_await crawls::wait_until_settled(*engine);
    co_return settled.closed ? CrawlState::Failed : settled.state;
  }
  auto status = co_await crawls::crawl_status(service, crawl_id);
  if (!status) co_return unexpected(status.error());
  co_return status->state;
}

std::string_view status_name(core::MirrorJobStatus s) {
  switch (s) {
    case core::MirrorJobStatus::Running: return "Running";
    case core::MirrorJobStatus::Completed: return "Completed";
    case core::MirrorJobStatus::Cancelled: return "Cancelled";
    case core::MirrorJobStatus::Failed: return "Failed";
    case core::MirrorJobStatus::Interrupted: return "Interrupted";
  }
  return "Unknown";
}

// A job that ended without saving, keeping or skipping a single file, as
// when the site was down, mirrored nothing: the run fails with why, as a
// crawl of a site that never answered does.
std::optional<std::string> nothing_mirrored(const core::MirrorJob& job) {
  if (!mirror::mirrored_nothing(job)) return std::nullopt;
  const auto& r = *job.report;
  std::string text = fmt::format("mirror {} saved no file", job.id);
  if (!r.failures.empty()) text += fmt::format(": {} ({})", r.failures.front().error, r.failures.front().url);
  if (r.files_failed > 1) text += fmt::format(" (and {} more)", r.files_failed - 1);
  return text;
}

awaitable<Result<ScheduleRunReport>> follow_mirror_job(std::shared_ptr<Service> service, std::string job_id) {
  for (;;) {
    auto ended = mirror::ended_job(*service, job_id);
    if (!ended) co_return unexpected(ended.error());
    if (!*ended) {
      co_await sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const auto job = std::move(*ended);
    if (job->status != core::MirrorJobStatus::Completed) {
      std::string detail = job->error ? ": " + *job->error : std::string();
      co_return unexpected(
          ServiceError::internal(fmt::format("mirror ended as {}{}", status_name(job->status), detail)));
    }
    if (auto failed = nothing_mirrored(*job)) co_return unexpected(ServiceError::internal(std::move(*failed)));
    ScheduleRunReport report;
    report.message = run_message_text(MirrorRunMessage{job_id});
    if (job->report) report.outputs.push_back(job->report->output_dir);
    co_return report;
  }
}

// A crawl that finished without an answer from any start URL has crawled
// nothing of the site: the run fails with the reasons, as the crawl command
// does, and the crawl becomes no baseline.
awaitable<Status> check_start_urls(std::shared_ptr<Service> service, const std::string& crawl_id) {
  auto handle = crawls::get_open_crawl(*service, crawl_id);
  if (!handle) co_return Status{};
  auto job = [h = std::move(*handle)] { return crawls::run_start_url_failures(*h); };
  auto checked = co_await core::async::run_blocking(std::move(job));
  if (!checked) co_return Status{};
  if (auto error = crawls::failed_start_error(*checked)) co_return unexpected(ServiceError::internal(std::move(*error)));
  co_return Status{};
}

}  // namespace

awaitable<std::vector<std::string>> apply_schedule_imports(std::shared_ptr<Service> service,
                                                           const core::Schedule& schedule, std::string crawl_id) {
  std::vector<std::string> notes;
  for (const auto& imp : schedule.imports) {
    // A blank name is the run's own note: the file is not opened for it.
    const auto name = core::trim_unicode_ws(imp.name);
    Result<import::ImportResult> done = unexpected(ServiceError::invalid_input(
        "the imported source needs a name, for example gsc: give it a name and import the file again."));
    if (!name.empty())
      done = co_await import::import_data(service, crawl_id, imp.file, std::string(name), imp.url_column,
                                          imp.priority_column);
    if (done) {
      spdlog::info("schedule {}: imported '{}' from {} ({} rows, {} matched, {} not in crawl)", schedule.id,
                   done->source, done->file, done->rows_read, done->rows_matched, done->rows_not_in_crawl);
      continue;
    }
    auto note = fmt::format("import of {} failed: {}", imp.file.string(), done.error().message);
    spdlog::warn("schedule {}: {}", schedule.id, note);
    notes.push_back(std::move(note));
  }
  co_return notes;
}

Result<core::ChangeSummary> compare_with_baseline(const Service& service, const fs::path& baseline_file,
                                                  std::string_view crawl_id) {
  auto crawl = crawls::get_open_crawl(service, crawl_id);
  if (!crawl) return unexpected(crawl.error());
  // Writes the crawl's buffered plugin data, so both sides are read complete.
  auto view = plugin_data::issue_defs_for_crawl(service, **crawl);
  if (!view) return unexpected(view.error());
  auto baseline = store::CrawlStore::open(baseline_file.string());
  if (!baseline) return unexpected(error::from_store_error(baseline.error()));
  // Both sides are judged alike: the URLs excluded now and the plugins'
  // issue definitions as the crawl knows them.
  plugin_data::CrawlIssueView before;
  before.exclusions = view->exclusions;
  before.plugin_issue_defs = view->plugin_issue_defs;
  before.store = std::move(*baseline);
  auto summary = analysis::compare::summarize_changes(before, *view);
  if (!summary) return unexpected(error::from_store_error(summary.error()));
  return *summary;
}

Status write_changes_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return unexpected(error::cannot_create(path.parent_path(), ec));
  }
  return settings::write_file_atomic(path, bytes, false);
}

awaitable<BaselineOutcome> summarize_against_baseline(std::shared_ptr<Service> service, const core::Schedule& schedule,
                                                      std::string crawl_id, core::DateTime run_time) {
  BaselineOutcome out;
  const auto& baseline = schedule.baseline_crawl;
  if (baseline && *baseline != crawl_id && crawls::get_open_crawl(*service, crawl_id)) {
    fs::path file = service->data_dir() / "crawls" / fmt::format("{}.brinvalk", *baseline);
    if (auto open = crawls::get_open_crawl(*service, *baseline)) file = (*open)->path;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      spdlog::debug("schedule {}: baseline crawl {} is gone, no change summary", schedule.id, *baseline);
    } else {
      auto job = [service, file, crawl_id] { return compare_with_baseline(*service, file, crawl_id); };
      auto summary = job_result(co_await core::async::run_blocking(std::move(job)));
      if (!summary) {
        spdlog::warn("schedule {}: no change summary against crawl {}: {}", schedule.id, *baseline,
                     summary.error().display());
      } else {
        summary->baseline = *baseline;
        out.summary = std::move(*summary);
      }
    }
  }
  if (out.summary) {
    fs::path folder = schedule.exports.empty()
                          ? service->data_dir() / "exports" / crawl_id
                          : fs::path(exports::expand_name_pattern(schedule.exports.front().dir.string(), crawl_id,
                                                                  run_time, exports::local_utc_offset(run_time)));
    auto path = folder / "changes.json";
    auto text = core::json::to_pretty(*out.summary);
    Status written = text ? Status{} : unexpected(error::from_json_error(text.error()));
    if (written) {
      auto job = [path, bytes = std::move(*text)] { return write_changes_file(path, bytes); };
      written = job_result(co_await core::async::run_blocking(std::move(job)));
    }
    if (written) out.changes_file = path;
    else spdlog::warn("schedule {}: changes.json not written: {}", schedule.id, written.error().display());
  }
  record_baseline(*service, schedule.id, crawl_id);
  co_return out;
}

awaitable<Result<ScheduleRunReport>> run_crawl_schedule(std::shared_ptr<Service> service, core::Schedule schedule,
                                                        std::optional<std::string> crawl_id,
                                                        std::optional<std::string> mirror_job) {
  if (!crawl_id) {
    if (mirror_job) co_return co_await follow_mirror_job(service, *mirror_job);
    co_return unexpected(ServiceError::internal("nothing was started"));
  }
  auto state = co_await wait_for_end(service, *crawl_id);
  if (!state) co_return unexpected(state.error());
  if (*state != CrawlState::Finished) {
    std::string detail;
    if (crawls::get_open_crawl(*service, *crawl_id)) {
      auto status = co_await crawls::crawl_status(service, *crawl_id);
      if (status && status->error) detail = ": " + *status->error;
    }
    co_return unexpected(ServiceError::internal(fmt::format("crawl ended in state {}{}", state_name(*state), detail)));
  }
  // The program quitting stops its crawls, which then end finished with their
  // queue left and no analysis: not a crawl to export, compare (a false
  // regression alert) or make the next baseline. A stop the user asked for
  // goes on as a finished crawl.
  if (service->stop)
    if (auto status = co_await crawls::crawl_status(service, *crawl_id); status && status->resumable)
      co_return unexpected(ServiceError::internal("interrupted"));
  if (auto started = co_await check_start_urls(service, *crawl_id); !started) co_return unexpected(started.error());
  if (auto health = co_await crawls::refresh_health_score(service, *crawl_id); !health)
    spdlog::debug("schedule {}: health score not refreshed: {}", schedule.id, health.error().display());
  auto notes = co_await apply_schedule_imports(service, schedule, *crawl_id);
  // One instant for the whole run: with {time} in the pattern, changes.json
  // and the exports would otherwise part when a second passes in between.
  const auto run_time = service->clock().now();
  auto baseline = co_await summarize_against_baseline(service, schedule, *crawl_id, run_time);
  ScheduleRunReport report;
  if (baseline.changes_file) report.outputs.push_back(*baseline.changes_file);
  auto written = co_await exports::run_exports(service, *crawl_id, schedule.exports, run_time);
  if (!written) co_return unexpected(written.error());
  report.outputs.insert(report.outputs.end(), written->begin(), written->end());
  if (baseline.summary && baseline.summary->regression)
    co_await send_regression_alert(service, schedule, *crawl_id, *baseline.summary);
  report.message = run_message_text(CrawlRunMessage{*crawl_id, written->size(), std::move(notes)});
  report.changes = std::move(baseline.summary);
  co_return report;
}

}  // namespace brinvalk::service::scheduler

#pragma GCC diagnostic pop
