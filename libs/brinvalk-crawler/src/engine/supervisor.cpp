// One task per run: runs the main loop and decides how the run ends.
#include <thread>

#include <spdlog/spdlog.h>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

namespace {

// Sends the analyses' phases as crawl events.
class ForwardPhaseProgress final : public PhaseSink {
 public:
  explicit ForwardPhaseProgress(async::BroadcastSender<CrawlEvent> events) : events_(std::move(events)) {}
  void report(std::string_view phase, float percent) override {
    (void)events_.send(CrawlEvent{CrawlEvent::Phase{percent, std::string(phase)}});
  }

 private:
  async::BroadcastSender<CrawlEvent> events_;
};

// The lookup indexes that the run put off, where no analysis follows
// (close() and the next open for writing build them too).
asio::awaitable<void> build_lookup_indexes(const StatePtr& c) {
  auto index_job = [store = c->store] { return store->build_lookup_indexes(); };
  auto built = step_result(co_await async::run_blocking(std::move(index_job)));
  if (!built) spdlog::warn("lookup indexes not built: {}", built.error().display());
}

// The pause flushes of the run, waited for: they write to the store.
asio::awaitable<void> join_pause_flushes(const StatePtr& c) {
  std::vector<async::Task<void>> flushes;
  {
    std::lock_guard lock(c->pause_mu);
    flushes.swap(c->pause_flushes);
  }
  for (auto& f : flushes) (void)co_await f.join();
}

// The run up to its final state, which the caller sets.
asio::awaitable<CrawlState> run_to_end(StatePtr c) {
  core::Status outcome = co_await crawl_main_loop(c);
  co_await join_pause_flushes(c);
  if (!outcome) {
    co_await build_lookup_indexes(c);
    emit_event(*c, CrawlEvent{CrawlEvent::Log{"error", outcome.error().display()}});
    co_return CrawlState::Failed;
  }
  bool reported;
  {
    std::lock_guard lock(c->first_error_mu);
    reported = c->first_error.has_value();
  }
  if (reported) {
    co_await build_lookup_indexes(c);
    co_return CrawlState::Failed;
  }
  if (stop_requested(*c)) {
    co_await build_lookup_indexes(c);
    co_return CrawlState::Finished;
  }
  change_state(*c, CrawlState::Analysing);
  auto finish_job = [store = c->store, analysis = c->seams.analysis, config = c->config,
                     sink = std::make_shared<ForwardPhaseProgress>(c->events)]() -> core::Result<bool> {
    // The crawl's rows are committed; the analysis's write-back commits each
    // batch on its own. Grouped, it came in faster than a crawl's rows and
    // the group held up to 12,000 pages a scale to give back (a 100,000-page
    // crawl's analysis peaked at 460 MiB against 280).
    store->set_commit_interval(std::chrono::milliseconds(0));
    // The indexes are built beside the analysis, which reads the links in
    // their stored order only. The analysis's first write waits for them, so
    // the hooks after that find them made.
    core::Status indexed;
    {
      std::jthread index([&] { indexed = store->build_lookup_indexes(); });
      if (auto st = analysis->crawl_finished(*store, *config, *sink); !st) return core::unexpected(st.error());
    }
    if (!indexed) return core::unexpected(indexed.error());
    if (auto st = store->close(); !st) return core::unexpected(st.error());
    return true;
  };
  auto finished = step_result(co_await async::run_blocking(std::move(finish_job)));
  if (!finished) {
    emit_event(*c, CrawlEvent{CrawlEvent::Log{"error", "post-crawl analysis failed: " + finished.error().display()}});
    co_return CrawlState::Failed;
  }
  co_return CrawlState::Finished;
}

}  // namespace

asio::awaitable<void> supervise_crawl(StatePtr c) {
  const CrawlState end = co_await run_to_end(c);
  co_await join_pause_flushes(c);  // a pause between the main loop's end and now
  change_state(*c, end);
}

}  // namespace brinvalk::crawler::engine
