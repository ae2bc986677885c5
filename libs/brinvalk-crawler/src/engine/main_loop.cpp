// One run from the configured start URLs to the end of the crawl phase.
#include <spdlog/spdlog.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "engine/sitemap_feed.hpp"
#include "engine/until_stop.hpp"
#include "engine/worker_context.hpp"

namespace brinvalk::crawler::engine {

namespace {

asio::awaitable<core::SiteFacts> site_facts_of(StatePtr c, std::string origin) {
  FetchSeam& fetch = **c->seams.fetch;
  co_return co_await fetch.fetch_llms_txt(origin, &c->requests_dropped);
}

}  // namespace

asio::awaitable<core::Status> crawl_main_loop(StatePtr c) {
  const core::CrawlConfig& config = *c->config;
  const bool list_mode = config.mode == core::CrawlMode::List;
  UrlSeam& url_seam = *c->seams.url;

  // 1. Start URLs, normalised, without repeats. A list's go to the frontier
  // in pieces (step 4): the store drops repeats, and the list, which may hold
  // millions of URLs, is not held again.
  auto normalized = [&](const std::string& text) -> std::optional<std::string> {
    auto r = url_seam.resolve_and_normalize_link(std::nullopt, text, config);
    if (!r) {
      report_warning(*c, "ignoring invalid start URL " + text + ": " + r.error().display());
      return std::nullopt;
    }
    if (!*r) {
      report_warning(*c, "ignoring non-http(s) start URL " + text);
      return std::nullopt;
    }
    return std::move(*r);
  };
  std::vector<std::string> start_urls;
  UrlSet start_set;
  if (!list_mode)
    for (const auto& text : config.start_urls)
      if (auto url = normalized(text); url && start_set.insert(*url).second) start_urls.push_back(std::move(*url));

  // 2. What an earlier run left: in-flight entries wait again, then the
  // counts that this run continues from.
  auto reset_job = [store = c->store] { return store->reset_in_progress(); };
  auto reset = step_result(co_await async::run_blocking(std::move(reset_job)));
  if (!reset) co_return core::unexpected(reset.error());
  const std::uint64_t queued = c->store->pending_frontier_count();
  auto count_job = [store = c->store] { return store->flush_and_count(); };
  auto stored = step_result(co_await async::run_blocking(std::move(count_job)));
  if (!stored) co_return core::unexpected(stored.error());
  // External pages are checked outside the URL limit: a run that goes on
  // from an earlier one has the limit's own pages used, not all it stored.
  auto limited_job = [store = c->store] { return store->flush_and_count_limited(); };
  auto limited = step_result(co_await async::run_blocking(std::move(limited_job)));
  if (!limited) co_return core::unexpected(limited.error());
  // This run's errors are counted from 0; should its last write fail, they
  // are counted again from the file, past those stored before it.
  std::uint64_t errors_before = 0;
  if (*stored > 0) {
    auto errors_job = [store = c->store] { return store->stored_error_page_count(); };
    auto errors = step_result(co_await async::run_blocking(std::move(errors_job)));
    if (!errors) co_return core::unexpected(errors.error());
    errors_before = *errors;
  }
  // A new crawl stores its links and pages without their indexes by target
  // and by URL, built at the run's end (see supervise_crawl): they were much
  // of what the store's one writer spent its time on. Without the drop, the
  // crawl only runs slower.
  // The run's pages, links, findings and frontier writes are committed about
  // once a second, not batch by batch (the bytes written to disk shrink).
  auto defer_job = [store = c->store] {
    store->set_commit_interval(std::chrono::seconds(1));
    return store->defer_lookup_indexes();
  };
  if (auto deferred = step_result(co_await async::run_blocking(std::move(defer_job))); !deferred)
    spdlog::debug("links and findings stored with their lookup indexes: {}", deferred.error().display());

  // 3.
  const auto no_start = [] { return core::unexpected(core::CoreError::other("no valid start URLs")); };
  if (!list_mode && queued == 0 && start_urls.empty()) co_return no_start();
  const std::uint64_t stored_pages = *stored;
  c->crawled_count = stored_pages;
  c->admitted_count = *limited;

  // 4.
  // A list-mode crawl decides no URL's scope, so it keeps no set of its list.
  auto processing = build_crawl_context(c->config, c->seams.url, c->seams.parse, c->seams.analysis, std::move(start_set));
  auto enqueue = [&c](std::vector<FrontierEntry> entries) -> asio::awaitable<core::Status> {
    auto enqueue_job = [store = c->store, entries = std::move(entries)]() mutable {
      return store->enqueue_frontier(std::move(entries));
    };
    auto added = step_result(co_await async::run_blocking(std::move(enqueue_job)));
    if (!added) co_return core::unexpected(added.error());
    co_return core::Status{};
  };
  if (list_mode) {
    // Pieces of a list: a stop is heeded between them, and the next run
    // queues the list again.
    constexpr std::size_t kPiece = 8192;
    std::vector<FrontierEntry> piece;
    std::uint64_t valid = 0;
    // Held to the URL length limit as the entries of a list file are
    // (listfile::read_url_list_file): typed, pasted or sent, a list is crawled
    // the same.
    auto too_long = [&](const std::string& text) {
      const std::size_t length = core::trim_unicode_ws(text).size();
      if (config.max_url_length == 0 || length <= config.max_url_length) return false;
      report_warning(*c, "ignoring start URL of " + std::to_string(length) + " bytes, longer than the URL length limit (" +
                             std::to_string(config.max_url_length) + "): " + text);
      return true;
    };
    for (std::size_t i = 0; i < config.start_urls.size(); ++i) {
      const auto& text = config.start_urls[i];
      if (auto url = too_long(text) ? std::nullopt : normalized(text)) {
        piece.push_back(FrontierEntry{std::move(*url), 0});
        ++valid;
      }
      if (piece.size() < kPiece && i + 1 < config.start_urls.size()) continue;
      if (stop_requested(*c)) break;
      if (auto st = co_await enqueue(std::exchange(piece, {})); !st) co_return core::unexpected(st.error());
    }
    if (queued == 0 && valid == 0) co_return no_start();
  } else if (!start_urls.empty()) {
    std::vector<FrontierEntry> entries;
    entries.reserve(start_urls.size());
    for (const auto& u : start_urls) entries.push_back(FrontierEntry{u, 0});
    if (auto st = co_await enqueue(std::move(entries)); !st) co_return core::unexpected(st.error());
  }

  // 5. Site facts.
  if (!list_mode && !start_urls.empty()) {
    std::optional<core::SiteFacts> facts;
    if (auto origin = sitemap::origin_of(start_urls.front())) {
      auto work = site_facts_of(c, *origin);
      facts = co_await until_stop(c, std::move(work));
    }
    if (facts) {
      // A site that gave no answer tells nothing new: what an earlier run of
      // this crawl learned of it stays (a resume while it is unreachable
      // would otherwise lose the llms.txt and robots.txt of the analysis).
      auto facts_job = [store = c->store, facts = *facts]() -> core::Status {
        if (facts.llms_txt_status == 0)
          if (auto stored = store->site_facts(); stored && *stored && (*stored)->origin == facts.origin) return {};
        return store->set_site_facts(facts);
      };
      auto written = co_await async::run_blocking(std::move(facts_job));
      if (!written) report_warning(*c, "could not persist site facts: " + written.error().display());
      else if (!*written) report_warning(*c, "could not persist site facts: " + written->error().display());
    }
  }

  // The crawl file says the sitemaps are still to read until the reading
  // ends whole: a stop before then leaves a crawl with work for a resume,
  // even when the frontier is empty. A run that reads none clears it.
  const bool sitemaps = config.crawl_sitemaps && !list_mode;
  auto mark_job = [store = c->store, sitemaps] { return store->set_sitemaps_unread(sitemaps); };
  if (auto marked = step_result(co_await async::run_blocking(std::move(mark_job))); !marked)
    spdlog::warn("could not persist the sitemap reading: {}", marked.error().display());

  // 6, 7. Writer, ticker, workers, and the sitemaps read beside them: an
  // index can name 50,000 sitemaps, read one after another.
  auto rt = *async::RuntimeHandle::current();
  auto [writer_tx, writer_rx] = async::make_channel<WriterMessage>(kWriterCapacity);
  {
    std::lock_guard lock(c->writer_mu);
    c->writer_tx = writer_tx;
  }
  auto writer = rt.spawn(writer_loop(c, std::move(writer_rx)));
  auto ticker = rt.spawn(tick_progress(c));
  auto worker_ctx = std::make_shared<WorkerContext>();
  worker_ctx->crawler = c;
  worker_ctx->processing = processing;
  worker_ctx->fetch = *c->seams.fetch;
  worker_ctx->render = c->seams.render;
  worker_ctx->writer.emplace(writer_tx);
  worker_ctx->sitemaps_reading = sitemaps;
  worker_ctx->claim_batch = claim_batch_size(config.threads);
  const std::size_t workers_n = worker_count(config.threads);
  worker_ctx->max_tails = processing_depth(workers_n);
  worker_ctx->processing_slots.reset(processing_places(config.threads));
  worker_ctx->network.reset(static_cast<int>(std::max<std::size_t>(1, config.threads)));
  worker_ctx->outside_checks.reset(outside_check_places(config.threads));
  async::TaskSet<void> workers;
  for (std::size_t i = 0; i < workers_n; ++i) worker_ctx->wakes.push_back(std::make_shared<WorkerWake>());
  for (const auto& wake : worker_ctx->wakes) workers.spawn(rt.executor(), crawl_worker(worker_ctx, wake));
  auto stop_watch = rt.spawn(wake_workers_at_stop(worker_ctx));
  std::optional<async::Task<void>> reading;
  if (sitemaps) reading = rt.spawn(feed_sitemaps(worker_ctx, start_urls));

  // 8.
  while (auto done = co_await workers.join_next()) {
    if (!*done) report_error(*c, "crawl worker failed: " + done->error().message);
  }
  // Workers that ended at the URL limit leave it to finish its reading: the
  // crawl file gets every entry, as when the sitemaps were read first.
  // A reading that threw leaves the sitemaps it had not come to unread: the
  // crawl goes on without them, and the user hears of it.
  if (reading) {
    auto read = co_await reading->join();
    if (!read && !read.error().cancelled) report_warning(*c, "sitemap reading failed: " + read.error().message);
  }
  stop_watch.abort();
  (void)co_await stop_watch.join();

  if (worker_ctx->refill) (void)co_await worker_ctx->refill->join();
  // Entries claimed ahead but never started wait again from step 11 on.
  c->claimed_ahead -= worker_ctx->claimed.size();
  worker_ctx->claimed.clear();

  // 9.
  WriterMessage finish{WriterMessage::Finish{}};
  (void)co_await writer_tx.send(std::move(finish));
  (void)co_await writer.join();
  {
    std::lock_guard lock(c->writer_mu);
    c->writer_tx.reset();
  }

  // 10. Once a run-ending error was reported, a second failure of the same
  // store is only logged: the run reports one error.
  auto flush_job = [store = c->store] { return store->flush(); };
  auto flushed = co_await async::run_blocking(std::move(flush_job));
  if (flushed && !*flushed) {
    bool reported;
    {
      std::lock_guard lock(c->first_error_mu);
      reported = c->first_error.has_value();
    }
    if (reported) spdlog::error("flushing the store failed: {}", flushed->error().display());
    else report_error(*c, "flushing the store failed: " + flushed->error().display());
    // Pages and their errors were counted as the store took them into its
    // buffer; those it could not write are not in the file, and the run's
    // figures say so.
    auto recount_job = [store = c->store] {
      return std::pair{store->stored_page_count(), store->stored_error_page_count()};
    };
    if (auto counted = co_await async::run_blocking(std::move(recount_job))) {
      c->crawled_count = counted->first;
      if (const auto& errors = counted->second)
        c->error_count = *errors > errors_before ? *errors - errors_before : 0;
    }
  }

  // 11. Also after a run the URL limit ended: the entries the workers had
  // claimed ahead (hundreds) wait again, so that the file and the last
  // figures count them as queued rather than as neither queued nor crawled.
  {
    const bool stopped = stop_requested(*c);
    auto requeue_job = [store = c->store] { return store->reset_in_progress(); };
    auto requeued = co_await async::run_blocking(std::move(requeue_job));
    if (requeued && !*requeued) {
      if (stopped) report_warning(*c, "could not re-queue the pages in flight at stop: " + requeued->error().display());
      else spdlog::warn("could not re-queue the URLs left in flight: {}", requeued->error().display());
    }
  }

  // 12.
  ticker.abort();
  (void)co_await ticker.join();
  auto snapshot_job = [c] { return progress_snapshot(*c); };
  auto last = co_await async::run_blocking(std::move(snapshot_job));
  if (last) emit_event(*c, CrawlEvent{CrawlEvent::Progress{*last}});
  co_return core::Status{};
}

}  // namespace brinvalk::crawler::engine
