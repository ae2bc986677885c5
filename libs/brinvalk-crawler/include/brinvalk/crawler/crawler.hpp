#pragma once
// The handle of one crawl: made from a crawl configuration, the crawl file's
// store and the work interfaces; run, paused, resumed and stopped; followed
// through its event channel and progress snapshots. Every copy of a Crawler
// refers to the same crawl, and the crawl's own tasks each hold one.
//
// Calling order for a run: make the crawler (inside a runtime, or give it one
// with with_runtime), subscribe to its events, then run_crawler, which
// returns as soon as the run's supervisor task is started.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "brinvalk/core/async/broadcast.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/crawler/events.hpp"
#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/crawler/store_seam.hpp"

namespace brinvalk::crawler {

struct EngineTuning {
  std::optional<std::uint64_t> max_urls_per_depth;  // cap on URLs admitted per depth
  std::chrono::milliseconds writer_flush_interval{500};
  std::chrono::milliseconds progress_interval{250};  // never zero
  std::chrono::milliseconds idle_poll_interval{20};  // an idle worker looks again after this
  std::uint64_t writer_batch_size = 400;
  // Sitemap seeds copied out of the sitemap URL set and queued at a time.
  std::size_t sitemap_seed_piece = 10000;
};

// The events sent on a crawl's channel from a subscription on.
using CrawlEventReceiver = core::async::BroadcastReceiver<CrawlEvent>;

namespace engine {
struct CrawlerState;
}

class Crawler {
 public:
  explicit Crawler(std::shared_ptr<engine::CrawlerState> state) : state_(std::move(state)) {}

  // Replaces the runtime the crawl's tasks are started on.
  const Crawler& with_runtime(core::async::RuntimeHandle runtime) const;

  engine::CrawlerState& state() const { return *state_; }
  const std::shared_ptr<engine::CrawlerState>& shared_state() const { return state_; }

 private:
  std::shared_ptr<engine::CrawlerState> state_;
};

// A new receiver of the crawl's events; it sees the events sent after this call.
CrawlEventReceiver subscribe_crawl_events(const Crawler& crawler);

namespace engine {

// Never fails; the configuration is copied (threads 0 becomes 1). Takes the
// calling thread's runtime when there is one.
Crawler new_crawler(std::shared_ptr<StoreSeam> store, const core::CrawlConfig& config, CrawlSeams seams,
                    EngineTuning tuning = {});
// First puts frontier entries left in flight by an earlier run back
// (failing with the store's error), then new_crawler.
core::Result<Crawler> new_crawler_prepared(std::shared_ptr<StoreSeam> store, const core::CrawlConfig& config,
                                           CrawlSeams seams, EngineTuning tuning = {});

// Starts a run (or continues the crawl file's frontier) and returns at once.
// Refuses with "crawler not initialised: …" when the HTTP client failed to
// build, without a runtime, and with "crawl already running".
core::Status run_crawler(const Crawler& crawler);
// Only while running with no request pending: paused, and what was fetched
// reaches the crawl file. False when nothing was paused (a stop is pending).
bool pause_crawl(const Crawler& crawler);
// Only while paused and no stop is pending; false when nothing was resumed.
bool resume_crawl(const Crawler& crawler);
// Only while running or paused: the run winds down and ends finished.
void stop_crawl(const Crawler& crawler);
// Any state, with the side effects of a state change; nothing when equal.
void set_run_state(const Crawler& crawler, CrawlState state);
// Blocks (store and process table): call it on a blocking thread.
CrawlProgress progress_snapshot(const Crawler& crawler);

CrawlState current_state(const Crawler& crawler);
// A stop asked for and not yet carried out: the state stays what it was
// until the run has wound down.
bool stop_pending(const Crawler& crawler);

}  // namespace engine
}  // namespace brinvalk::crawler
