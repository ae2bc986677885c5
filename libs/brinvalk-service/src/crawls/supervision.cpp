#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/query_caches.hpp"

namespace brinvalk::service::crawls {

namespace asio = boost::asio;

namespace {

bool terminal(core::CrawlState s) { return s == core::CrawlState::Finished || s == core::CrawlState::Failed; }
bool settled(core::CrawlState s) { return s == core::CrawlState::Idle || terminal(s); }

std::uint64_t whole_secs(double secs) {
  if (!(secs > 0)) return 0;
  if (secs >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(secs);
}

std::optional<crawler::Crawler> engine_of(const SupervisedRun& run) {
  if (auto state = run.engine.lock()) return crawler::Crawler(std::move(state));
  return std::nullopt;
}

// The crawl's active time: what it had when the run was launched, plus this
// run's engine's running time. Never less than what was stored before: a run
// that stopped may store its total after the next run has stored more.
asio::awaitable<void> store_active_time(CrawlHandle crawl, const SupervisedRun& run) {
  auto engine = engine_of(run);
  if (!engine) co_return;
  auto job = [crawl, base = run.secs_before, engine = *engine]() -> core::Status {
    auto total = whole_secs(active_secs_after(base, engine));
    std::lock_guard lock(crawl->active_secs_mu);
    if (total < crawl->active_secs_stored) return {};
    auto stored = crawl->store->set_elapsed_secs(total);
    if (stored) crawl->active_secs_stored = total;
    return stored;
  };
  auto stored = co_await core::async::run_blocking(std::move(job));
  if (!stored)
    spdlog::debug("crawl time not stored: {}", stored.error().display());
  else if (!*stored)
    spdlog::debug("crawl time not stored: {}", error::from_store_error(stored->error()).display());
}

// What follows the end of a run: plugin data written, browser shut down,
// and after a normal end the health score.
asio::awaitable<void> end_of_crawl(std::shared_ptr<Service> service, CrawlHandle crawl, core::CrawlState state) {
  auto flush_job = [db = crawl->plugin_db] { return db->flush_columns(); };
  auto flushed = job_result(co_await core::async::run_blocking(std::move(flush_job)));
  crawl->plugin_db->log_flush(flushed);
  std::shared_ptr<CrawlRenderer> renderer;
  {
    std::lock_guard lock(crawl->renderer_mu);
    renderer = std::exchange(crawl->renderer, nullptr);
  }
  if (renderer) co_await renderer->shutdown();
  if (state == core::CrawlState::Finished) {
    auto health = co_await refresh_health_score(service, crawl->id);
    if (!health) spdlog::debug("health score not stored: {}", health.error().display());
  }
  // Named: g++ 12 destroys a temporary among the arguments of an awaited call twice.
  auto release_job = [crawl] { release_writer_when_idle(*crawl); };
  (void)co_await core::async::run_blocking(std::move(release_job));
}

}  // namespace

double active_secs_after(double before, const crawler::Crawler& engine) {
  return before + crawler::engine::progress_snapshot(engine).elapsed_secs;
}

asio::awaitable<void> supervise_crawl(std::string crawl_id, std::shared_ptr<Service> service,
                                      std::weak_ptr<OpenCrawlHandle> weak, crawler::CrawlEventReceiver events,
                                      SupervisedRun run) {
  // The end steps ran for the current run's end; a new run clears it.
  bool end_handled = false;
  for (;;) {
    auto next = co_await events.recv();
    if (!next) {
      if (next.error().status != core::async::RecvStatus::Lagged) co_return;
      // Events were lost: the run's end may be among them.
      auto crawl = weak.lock();
      if (!crawl) co_return;
      auto engine = engine_of(run);
      if (!engine || end_handled) continue;
      auto state = crawler::engine::current_state(*engine);
      if (!terminal(state)) continue;
      end_handled = true;
      co_await store_active_time(crawl, run);
      co_await end_of_crawl(service, crawl, state);
      continue;
    }
    auto crawl = weak.lock();
    if (!crawl) co_return;
    const auto& ev = *next;
    if (const auto* log = std::get_if<crawler::CrawlEvent::Log>(&ev.value); log && log->level == "error")
      crawl->set_last_error(log->message);
    // With -v, the analysis's steps show when each began.
    if (const auto* phase = std::get_if<crawler::CrawlEvent::Phase>(&ev.value))
      spdlog::info("crawl {} analysing: {} {:.0f}%", crawl_id, phase->text, static_cast<double>(phase->percent));
    const auto* change = std::get_if<crawler::CrawlEvent::State>(&ev.value);
    if (change) {
      if (auto engine = engine_of(run); engine && terminal(change->state)) {
        auto p = crawler::engine::progress_snapshot(*engine);
        spdlog::info("crawl {} {}: {} pages, {} errors in this run, {:.1f}s", crawl_id,
                     core::json::enum_word(change->state), p.crawled, p.errors, p.elapsed_secs);
      } else {
        spdlog::info("crawl {} {}", crawl_id, core::json::enum_word(change->state));
      }
      co_await store_active_time(crawl, run);
      // The run changed the findings: summaries made before are stale.
      queries::drop_query_caches(*crawl);
      broadcast_event(*service, event::Crawl{crawl_id, ev});
    }
    (void)crawl->events.send(ev);
    if (!change) continue;
    if (!terminal(change->state)) {
      end_handled = false;
      continue;
    }
    if (end_handled) continue;
    end_handled = true;
    co_await end_of_crawl(service, crawl, change->state);
  }
}

asio::awaitable<Result<health::HealthSummary>> refresh_health_score(std::shared_ptr<Service> service,
                                                                    std::string crawl_id) {
  auto crawl = get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  // Kept for the summaries that follow (the command line's, right after a crawl).
  auto job = [service, crawl = *crawl]() -> Result<health::HealthSummary> {
    auto summary = queries::fresh_health_summary(*service, *crawl);
    if (!summary) return unexpected(summary.error());
    return **summary;
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

Result<crawler::CrawlEventReceiver> subscribe_crawl(const Service& service, std::string_view id) {
  auto crawl = get_open_crawl(service, id);
  if (!crawl) return unexpected(crawl.error());
  return (*crawl)->events.subscribe();
}

namespace {

std::optional<core::CrawlState> settled_in(const crawler::CrawlEvent& ev) {
  const auto* change = std::get_if<crawler::CrawlEvent::State>(&ev.value);
  if (change && settled(change->state)) return change->state;
  return std::nullopt;
}

asio::awaitable<SettleOutcome> settle(crawler::CrawlEventReceiver events,
                                      std::weak_ptr<crawler::engine::CrawlerState> weak) {
  for (;;) {
    {
      auto state = weak.lock();
      if (!state) {
        // Gone: an end it published before it went still stands.
        core::async::RecvResult<crawler::CrawlEvent> held;
        while ((held = events.try_recv()) || held.error().status == core::async::RecvStatus::Lagged)
          if (held)
            if (auto end = settled_in(*held)) co_return SettleOutcome{false, *end};
        co_return SettleOutcome{true, core::CrawlState::Idle};
      }
      auto current = crawler::engine::current_state(crawler::Crawler(state));
      if (settled(current)) co_return SettleOutcome{false, current};
    }
    auto next = co_await events.recv();
    if (!next && next.error().status == core::async::RecvStatus::Closed)
      co_return SettleOutcome{true, core::CrawlState::Idle};
    if (next)
      if (auto end = settled_in(*next)) co_return SettleOutcome{false, *end};
  }
}

}  // namespace

asio::awaitable<SettleOutcome> wait_until_settled(const crawler::Crawler& crawler) {
  // Subscribed before the state is read, so no change falls between; only a
  // weak reference is kept, so the engine can go away meanwhile.
  return settle(crawler::subscribe_crawl_events(crawler), crawler.shared_state());
}

}  // namespace brinvalk::service::crawls
