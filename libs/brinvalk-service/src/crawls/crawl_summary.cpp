#include "brinvalk/service/crawl_summary.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/start_failures.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service::crawls {

namespace {
constexpr std::size_t kSummaryStartUrls = 20;
}

CrawlConfigSummary summarize_config(const core::CrawlConfig& c) {
  CrawlConfigSummary s;
  s.mode = c.mode;
  s.start_urls.assign(c.start_urls.begin(), c.start_urls.begin() + std::min(c.start_urls.size(), kSummaryStartUrls));
  s.max_urls = c.max_urls;
  s.max_depth = c.max_depth;
  s.threads = c.threads;
  s.render = c.render;
  return s;
}

std::optional<core::DateTime> file_created_datetime(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
  const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  return core::DateTime{t.tv_sec, t.tv_nsec};
}

void check_run_start(OpenCrawlHandle& crawl, const crawler::Crawler& engine) {
  // The failures are looked at once per run (and kept for the other callers);
  // a run found failed is no longer finished.
  if (!crawl.store || crawler::engine::current_state(engine) != core::CrawlState::Finished) return;
  if (crawl.get_last_error()) return;
  auto failed = failed_start_error(run_start_url_failures(crawl));
  if (!failed) return;
  crawl.set_last_error(std::move(*failed));
  // Stored too: the list of stored crawls reads the state from the file.
  crawler::engine::set_run_state(engine, core::CrawlState::Failed);
}

Result<OpenCrawlSummary> build_open_crawl_summary(OpenCrawlHandle& crawl, const std::optional<crawler::Crawler>& engine,
                                                  bool starting, std::optional<std::string> last_error) {
  auto& store = *crawl.store;
  OpenCrawlSummary out;
  auto config = store.config();
  out.config = summarize_config(config);
  out.frontier_remaining =
      store.pending_frontier_count() + static_cast<std::uint64_t>(std::max<std::int64_t>(store.frontier_in_progress(), 0));

  auto engine_state = engine ? std::optional(crawler::engine::current_state(*engine)) : std::nullopt;
  bool live = engine_state && *engine_state != core::CrawlState::Idle;
  if (crawl.analysing) {
    out.state = core::CrawlState::Analysing;
  } else if (live) {
    out.state = *engine_state;
    // Stopped while paused, it is winding down to finished: "paused" would
    // point to a resume the stop has already overruled, and end a wait early.
    if (out.state == core::CrawlState::Paused && crawler::engine::stop_pending(*engine))
      out.state = core::CrawlState::Running;
  } else if (starting) {
    out.state = core::CrawlState::Running;
  } else {
    auto stored = store.crawl_state();
    auto s = stored ? *stored : core::CrawlState::Idle;
    // Another process may run it: then its writer lock is held, and not by this handle.
    bool written = run_in_progress(s) && !store.has_writer() && written_now(crawl.path, s);
    out.state = settled_state(s, written);
    out.interrupted = stopped_early(s, false, written);
  }

  // The crawl's totals over all its runs: the engine counts errors and time
  // of its own run only.
  if (live) {
    out.progress = crawler::engine::progress_snapshot(*engine);
    // A resumed run counts the stored pages only once it has read the file.
    out.progress.crawled = std::max(out.progress.crawled, crawl.pages_before_run.load());
    out.progress.errors += crawl.errors_before_run.load();
    out.progress.elapsed_secs += crawl.secs_before_run.load();
  } else {
    out.progress.crawled = store.flush() ? store.page_count() : 0;
    out.progress.queued = out.frontier_remaining;
    out.progress.db_bytes = store::crawl_file_size(crawl.path.string());
    // A count over every page: kept until the page count moves or a run changes state.
    std::optional<std::uint64_t> errors;
    {
      std::lock_guard lock(crawl.error_pages_mu);
      if (crawl.error_pages_cache && crawl.error_pages_cache->first == out.progress.crawled)
        errors = crawl.error_pages_cache->second;
    }
    if (!errors) {
      if (auto counted = store.error_page_count()) {
        errors = *counted;
        std::lock_guard lock(crawl.error_pages_mu);
        crawl.error_pages_cache = std::pair{out.progress.crawled, *counted};
      }
    }
    if (errors) out.progress.errors = *errors;
    if (auto secs = store.elapsed_secs(); secs && *secs) out.progress.elapsed_secs = static_cast<double>(**secs);
  }
  // Once the crawl has ended: the analysis holds the file meanwhile.
  if (out.state == core::CrawlState::Finished || out.state == core::CrawlState::Failed ||
      out.state == core::CrawlState::Idle) {
    if (auto lost = store.network_failure_count()) out.progress.network_failures = *lost;
  }
  out.id = crawl.id;
  out.name = crawl.id;
  out.path = crawl.path.string();
  out.plugin_db_path = crawl.plugin_db_path.string();
  // A run that ended without one start URL answering crawled nothing of the
  // site: "finished" alone would pass it for a crawl.
  if (live && out.state == core::CrawlState::Finished && !last_error) {
    check_run_start(crawl, *engine);
    last_error = crawl.get_last_error();
    out.state = crawler::engine::current_state(*engine);
  }
  out.last_error = std::move(last_error);
  out.failed_hooks = crawl.failed_hooks->list();
  // A file without its own record of it was made when the file was.
  if (auto created = store.created_at(); created && *created) out.created = **created;
  else out.created = file_created_datetime(crawl.path);

  // Of the stored pages, the external ones are not counted against the limit.
  bool at_limit = false;
  if (out.state == core::CrawlState::Finished && config.max_urls && out.progress.crawled >= *config.max_urls) {
    auto reached = store.url_limit_reached(config.max_urls);
    at_limit = !reached || *reached;
  }
  bool stopped = out.state == core::CrawlState::Idle || out.state == core::CrawlState::Finished ||
                 out.state == core::CrawlState::Failed || out.interrupted;
  // Read while stopped only: a live run marks its reading until it ends.
  out.sitemaps_unread = stopped && store.sitemaps_unread();
  out.resumable = stopped && ((out.frontier_remaining > 0 && !at_limit) || out.sitemaps_unread);
  out.interrupted_in_analysis = out.interrupted && out.state == core::CrawlState::Failed;
  return out;
}

boost::asio::awaitable<Result<OpenCrawlSummary>> summarize_open_crawl(CrawlHandle crawl) {
  std::optional<crawler::Crawler> engine;
  {
    std::lock_guard lock(crawl->crawler_mu);
    engine = crawl->crawler;
  }
  bool starting = crawl->starting;
  auto last_error = crawl->get_last_error();
  auto job = [crawl, engine, starting, last_error]() mutable {
    return build_open_crawl_summary(*crawl, engine, starting, std::move(last_error));
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

}  // namespace brinvalk::service::crawls
