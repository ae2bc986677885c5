#include "brinvalk/service/crawl_control.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/analyzer.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/query_caches.hpp"

namespace brinvalk::service::crawls {

namespace asio = boost::asio;
using core::CrawlState;

namespace {

std::optional<crawler::Crawler> engine_of(OpenCrawlHandle& crawl) {
  std::lock_guard lock(crawl.crawler_mu);
  return crawl.crawler;
}

bool active(CrawlState s) { return s == CrawlState::Running || s == CrawlState::Paused || s == CrawlState::Analysing; }

// Phases of the analysis as events of the crawl.
class PhaseEvents final : public crawler::PhaseSink {
 public:
  explicit PhaseEvents(CrawlEventSender events) : events_(std::move(events)) {}
  void report(std::string_view phase, float percent) override {
    (void)events_.send(crawler::CrawlEvent{crawler::CrawlEvent::Phase{percent, std::string(phase)}});
  }

 private:
  CrawlEventSender events_;
};

}  // namespace

asio::awaitable<Result<CrawlStatus>> crawl_status(std::shared_ptr<Service> service, std::string id) {
  auto crawl = get_open_crawl(*service, id);
  if (!crawl) co_return unexpected(crawl.error());
  auto summary = co_await summarize_open_crawl(*crawl);
  if (!summary) co_return unexpected(summary.error());
  CrawlStatus s;
  s.state = summary->state;
  s.counters = summary->progress;
  s.path = summary->path;
  s.error = summary->last_error;
  s.resumable = summary->resumable;
  s.left_active = summary->interrupted;
  s.needs_analysis = summary->interrupted_in_analysis;
  s.failed_hooks = summary->failed_hooks;
  if ((*crawl)->store) s.edits = (*crawl)->store->edit_count();
  co_return s;
}

asio::awaitable<Result<CrawlState>> wait_for_crawl_end(std::shared_ptr<Service> service, std::string id) {
  auto crawl = get_open_crawl(*service, id);
  if (!crawl) co_return unexpected(crawl.error());
  auto engine = engine_of(**crawl);
  if (!engine) co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is not running", id)));
  crawl->reset();
  auto outcome = co_await wait_until_settled(*engine);
  if (outcome.closed) co_return CrawlState::Failed;
  co_return outcome.state;
}

asio::awaitable<void> stop_open_crawls(std::shared_ptr<Service> service, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> ids;
  // The runs wind down on their own tasks: what they fetched reaches the
  // files. Asked again at every look: a crawl whose start was under way
  // (its browser being launched) has an engine to stop only once started,
  // and a caller still at work may open one more.
  auto running = [&] {
    ids = list_open_crawls(*service);
    bool any = false;
    for (const auto& id : ids) {
      (void)stop_crawl(*service, id);
      auto crawl = get_open_crawl(*service, id);
      if (!crawl) continue;
      if ((*crawl)->starting) any = true;
      if (auto engine = engine_of(**crawl); engine && active(crawler::engine::current_state(*engine))) any = true;
    }
    return any;
  };
  while (running() && std::chrono::steady_clock::now() < deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await timer.async_wait(asio::use_awaitable);
  }
  const CloseWait wait{50, std::chrono::milliseconds(20)};
  for (const auto& id : ids) {
    auto closed = co_await close_crawl(service, id, wait);
    if (!closed) spdlog::warn("crawl '{}' not closed: {}", id, closed.error().display());
  }
}

Status stop_crawl(Service& service, std::string_view id) {
  auto crawl = get_open_crawl(service, id);
  if (!crawl) return unexpected(crawl.error());
  auto engine = engine_of(**crawl);
  if (engine) {
    auto state = crawler::engine::current_state(*engine);
    if (state == CrawlState::Running || state == CrawlState::Paused) {
      crawler::engine::stop_crawl(*engine);
      return {};
    }
  }
  return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is not running", id)));
}

Status pause_crawl(Service& service, std::string_view id) {
  auto crawl = get_open_crawl(service, id);
  if (!crawl) return unexpected(crawl.error());
  auto engine = engine_of(**crawl);
  if (engine && crawler::engine::current_state(*engine) == CrawlState::Running) {
    if (crawler::engine::pause_crawl(*engine)) return {};
    return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is stopping", id)));
  }
  return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is not running", id)));
}

asio::awaitable<Status> continue_crawl(std::shared_ptr<Service> service, std::string id) {
  co_return co_await resume_crawl(std::move(service), std::move(id));
}

asio::awaitable<Result<CrawlStatus>> run_analysis(std::shared_ptr<Service> service, std::string id) {
  auto found = get_open_crawl(*service, id);
  if (!found) co_return unexpected(found.error());
  CrawlHandle crawl = std::move(*found);
  auto engine = engine_of(*crawl);
  if (crawl->starting || (engine && active(crawler::engine::current_state(*engine))))
    co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is running", id)));
  // One analysis of a crawl at a time, and no run beside it: the second
  // caller gets the conflict, however close together they came.
  if (crawl->analysing.exchange(true))
    co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is running", id)));
  struct Done {
    OpenCrawlHandle& crawl;
    ~Done() { crawl.analysing = false; }
  };
  std::optional<Done> done_at_end(std::in_place, *crawl);
  // The crawl's engine, when it has one, says analysing too, and then how it
  // ended: its state is what the crawl's status reads.
  if (engine) crawler::engine::set_run_state(*engine, CrawlState::Analysing);
  auto job = [crawl, host = service->plugins]() -> Status {
    auto& store = *crawl->store;
    if (auto ok = store.set_state(CrawlState::Analysing); !ok) return unexpected(error::from_store_error(ok.error()));
    crawl->failed_hooks->clear();
    Analyzer analyzer(crawl->store, crawl->plugin_db, host, crawl->failed_hooks);
    PhaseEvents phases(crawl->events);
    auto done = analyzer.crawl_finished(store, store.config(), phases);
    if (done) done = store.close();
    if (!done) {
      (void)store.set_state(CrawlState::Failed);
      return unexpected(error::from_store_error(done.error()));
    }
    if (auto ok = store.set_state(CrawlState::Finished); !ok) return unexpected(error::from_store_error(ok.error()));
    return {};
  };
  auto ran = co_await core::async::run_blocking(std::move(job));
  // A job that panicked or was cancelled ends the analysis failed too.
  Status analysed = ran ? std::move(*ran)
                        : Status(unexpected(ServiceError::internal("worker thread failed: " + ran.error().display())));
  queries::drop_query_caches(*crawl);
  done_at_end.reset();
  // Named: g++ 12 destroys a temporary among the arguments of an awaited call twice.
  auto release_job = [crawl] { release_writer_when_idle(*crawl); };
  (void)co_await core::async::run_blocking(std::move(release_job));
  if (!analysed) {
    const auto text = "post-crawl analysis failed: " + analysed.error().message;
    crawl->set_last_error(text);
    (void)crawl->events.send(crawler::CrawlEvent{crawler::CrawlEvent::Log{"error", text}});
    if (engine) crawler::engine::set_run_state(*engine, CrawlState::Failed);
    co_return unexpected(analysed.error());
  }
  if (engine) crawler::engine::set_run_state(*engine, CrawlState::Finished);
  // The findings stand; a score left as it was is no reason to fail.
  if (auto health = co_await refresh_health_score(service, id); !health)
    spdlog::warn("health score not refreshed: {}", health.error().display());
  co_return co_await crawl_status(service, id);
}

asio::awaitable<Status> resume_crawl(std::shared_ptr<Service> service, std::string id) {
  auto found = get_open_crawl(*service, id);
  if (!found) co_return unexpected(found.error());
  CrawlHandle crawl = std::move(*found);
  if (auto engine = engine_of(*crawl)) {
    auto state = crawler::engine::current_state(*engine);
    if (state == CrawlState::Running || state == CrawlState::Analysing)
      co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is already running", id)));
    // A paused run goes on as the same run, its counters and time with it.
    if (state == CrawlState::Paused) {
      if (crawler::engine::resume_crawl(*engine)) co_return Status{};
      // Stopped while paused: the stop goes on; the run starts again once it
      // has ended, if that takes no more than a few seconds.
      asio::steady_timer timer(co_await asio::this_coro::executor);
      for (int check = 0; check < 250 && (state == CrawlState::Paused || state == CrawlState::Running); ++check) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
        state = crawler::engine::current_state(*engine);
      }
      if (state == CrawlState::Paused || state == CrawlState::Running)
        co_return unexpected(ServiceError::conflict("the crawl is still stopping: retry in a moment"));
      if (state == CrawlState::Analysing)
        co_return unexpected(ServiceError::conflict(fmt::format("crawl '{}' is already running", id)));
    }
  }
  auto status = co_await crawl_status(service, id);
  if (!status) co_return unexpected(status.error());
  if (!status->resumable && !status->left_active && status->state == CrawlState::Finished)
    co_return unexpected(ServiceError::conflict("the crawl is complete: nothing to resume"));
  co_return co_await launch_crawl(service, crawl, false);
}

}  // namespace brinvalk::service::crawls
