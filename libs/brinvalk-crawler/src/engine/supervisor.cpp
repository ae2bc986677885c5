// One task per run: runs the main loop and decides how the run ends.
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

}  // namespace

asio::awaitable<void> supervise_crawl(StatePtr c) {
  core::Status outcome = co_await crawl_main_loop(c);
  if (!outcome) {
    emit_event(*c, CrawlEvent{CrawlEvent::Log{"error", outcome.error().display()}});
    change_state(*c, CrawlState::Failed);
    co_return;
  }
  bool reported;
  {
    std::lock_guard lock(c->first_error_mu);
    reported = c->first_error.has_value();
  }
  if (reported) {
    change_state(*c, CrawlState::Failed);
    co_return;
  }
  if (stop_requested(*c)) {
    change_state(*c, CrawlState::Finished);
    co_return;
  }
  change_state(*c, CrawlState::Analysing);
  auto finish_job = [store = c->store, analysis = c->seams.analysis, config = c->config,
                     sink = std::make_shared<ForwardPhaseProgress>(c->events)]() -> core::Result<bool> {
    if (auto st = analysis->crawl_finished(*store, *config, *sink); !st) return core::unexpected(st.error());
    if (auto st = store->close(); !st) return core::unexpected(st.error());
    return true;
  };
  auto finished = step_result(co_await async::run_blocking(std::move(finish_job)));
  if (!finished) {
    emit_event(*c, CrawlEvent{CrawlEvent::Log{"error", "post-crawl analysis failed: " + finished.error().display()}});
    change_state(*c, CrawlState::Failed);
    co_return;
  }
  change_state(*c, CrawlState::Finished);
}

}  // namespace brinvalk::crawler::engine
