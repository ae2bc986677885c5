#pragma once
// The shared state behind a Crawler handle and the operations every engine
// task uses on it. Each guarded field has its own short lock; no code path
// holds two of them at once, except the progress snapshot (rate lock, then
// the others one by one).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/async/oneshot.hpp"
#include "brinvalk/core/async/watch.hpp"
#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/crawler/process.hpp"
#include "brinvalk/store/write/row_units.hpp"
#include "engine/depth_gate.hpp"

namespace brinvalk::crawler::engine {

namespace async = core::async;
namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;

// What the workers and the pause flush send the run's writer.
struct WriterMessage {
  // A processed page and the URLs it leads to that this run has not queued
  // yet: the writer adds them to the frontier before the page is stored.
  struct Page {
    process::PageResult result;
    std::vector<FrontierEntry> next_urls;
    DepthHold hold;  // given back once next_urls are in the frontier
    int backlog = 1;  // units of writer_backlog the page holds
    std::size_t rows = 0;  // its row_units
  };
  struct Flush {
    async::OneshotSender<bool> reply;  // answered once the held batch reached the store
  };
  // The workers wait for the next URLs held: they go to the frontier now.
  struct QueueNext {};
  struct Finish {};
  std::variant<Page, Flush, QueueNext, Finish> value;
};
using WriterSender = async::ChannelSender<WriterMessage>;
using WriterReceiver = async::ChannelReceiver<WriterMessage>;

inline constexpr std::size_t kEventCapacity = 8192;
inline constexpr std::size_t kWriterCapacity = 1024;
inline constexpr int kWriterBacklog = 64;
// Link rows and next URLs per unit of the writer backlog, and per batch the
// writer hands on: a page that leads to thousands of URLs holds megabytes
// until it is stored, so it counts as several pages.
inline constexpr std::size_t kRowsPerBacklogUnit = 1000;
inline constexpr std::size_t kBatchRows = 50000;
// And the bytes its pages hold (core::record_held_bytes): 400 pages of 200
// KB held 160 MB before their rows were made.
inline constexpr std::size_t kBatchHeldBytes = std::size_t{32} << 20;
// A page's link rows and next URLs, each counted by its size (as the store
// counts them in its batches and groups).
inline std::size_t row_units(const std::vector<core::Link>& links, const std::vector<FrontierEntry>& next) {
  std::size_t units = 0;
  for (const auto& l : links) units += store::write::row_units(l.from.size() + l.to.size() + l.anchor.size());
  for (const auto& e : next) units += store::write::row_units(e.url.size());
  return units;
}
// At most a quarter of the backlog, so that a large page does not wait for
// the whole of it to be free while small ones keep coming.
inline int backlog_units(std::size_t rows) {
  return static_cast<int>(std::min<std::size_t>(1 + rows / kRowsPerBacklogUnit, kWriterBacklog / 4));
}

// Frontier entries the workers claim at once: enough to go on with while a
// claim waits for the store's writer to write a batch.
inline std::size_t claim_batch_size(std::size_t threads) { return std::max<std::size_t>(32 * threads, 512); }

// Pages each worker may have in processing while it fetches the next: two
// per core for the workers together, for a page's processing also waits for
// threads to pick it up and hand it on, not only for a core.
inline std::size_t processing_depth(std::size_t threads) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, (2 * cores + threads - 1) / std::max<std::size_t>(threads, 1));
}

// At most `limit` holders at once, waited for without blocking a thread.
class AsyncSlots {
 public:
  explicit AsyncSlots(int limit) : free_(limit) {}
  // Takes `n` units (1 to the limit) once that many are free.
  asio::awaitable<void> acquire(int n = 1) {
    for (;;) {
      if (free_.modify([n](int& f) {
            if (f < n) return false;
            f -= n;
            return true;
          }))
        co_return;
      auto enough = [n](int f) { return f >= n; };
      co_await free_.wait_until(enough);
    }
  }
  // acquire for a blocking thread, which it blocks.
  void blocking_acquire(int n = 1) {
    while (!try_acquire(n)) free_.blocking_wait_until([n](int f) { return f >= n; });
  }
  // Takes `n` units when that many are free, without waiting.
  bool try_acquire(int n = 1) {
    return free_.modify([n](int& f) {
      if (f < n) return false;
      f -= n;
      return true;
    });
  }
  // acquire, or false once `stop()` holds; a waiter looks at `stop` again
  // when wake() is called.
  template <class Stop>
  asio::awaitable<bool> acquire_unless(Stop stop, int n = 1) {
    auto ready = [&](int f) { return f >= n || stop(); };
    for (;;) {
      if (try_acquire(n)) co_return true;
      if (stop()) co_return false;
      co_await free_.wait_until(ready);
    }
  }
  // Has every waiter look at its condition again.
  void wake() {
    free_.modify([](int&) { return true; });
  }
  void reset(int limit) { free_.set(limit); }
  void release(int n = 1) {
    free_.modify([n](int& f) {
      f += n;
      return true;
    });
  }

 private:
  async::WatchCell<int> free_;
};

// Gives its units back on scope exit, also when the task holding them is dropped.
class SlotGuard {
 public:
  SlotGuard(AsyncSlots* slots, int n = 1) : slots_(slots), n_(n) {}
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;
  ~SlotGuard() {
    if (slots_) slots_->release(n_);
  }
  // The units now belong to someone else.
  void dismiss() { slots_ = nullptr; }

 private:
  AsyncSlots* slots_;
  int n_;
};

// Resident memory of one process, read from /proc.
class ProcessMemory {
 public:
  static std::optional<ProcessMemory> open();
  // Bytes, or nothing when the process is not found.
  std::optional<std::uint64_t> resident_bytes(int pid) const;

 private:
  long page_size_ = 4096;
};

struct CrawlerState {
  CrawlerState(std::shared_ptr<StoreSeam> store, std::shared_ptr<const core::CrawlConfig> config, CrawlSeams seams,
               EngineTuning tuning);

  const EngineTuning tuning;
  const std::shared_ptr<StoreSeam> store;
  const std::shared_ptr<const core::CrawlConfig> config;
  const async::BroadcastSender<CrawlEvent> events;
  async::WatchCell<CrawlState> state{CrawlState::Idle};
  async::WatchCell<CrawlControl> control{CrawlControl::None};
  const CrawlSeams seams;

  std::mutex active_mu;
  std::optional<SteadyClock::time_point> span_start;
  SteadyClock::duration accumulated{0};

  std::mutex runtime_mu;
  std::optional<async::RuntimeHandle> runtime;

  std::mutex writer_mu;
  std::optional<WriterSender> writer_tx;

  // Pause flushes started during the run: the run ends after them.
  std::mutex pause_mu;
  std::vector<async::Task<void>> pause_flushes;

  std::atomic<std::uint64_t> crawled_count{0};
  std::atomic<std::uint64_t> error_count{0};
  std::atomic<std::uint64_t> in_flight{0};
  // URLs holding a network place: the configured threads at work. More URLs
  // are in flight (waiting for a place, processed after their fetch).
  std::atomic<std::uint64_t> fetching{0};
  // In flight but set aside to wait, holding no place: such a URL is not
  // fetched while the crawl is paused.
  std::atomic<std::uint64_t> set_aside{0};
  std::atomic<std::uint64_t> admitted_count{0};
  std::atomic<std::uint64_t> claimed_ahead{0};  // claimed by the workers, not yet started
  // Pages sent to the writer whose next URLs are not in the frontier yet:
  // the crawl is not exhausted while there are any.
  std::atomic<std::uint64_t> unqueued{0};
  // Pages sent to the writer and not yet taken by it. The channel holds up
  // to 1024, each with its text and links; this tighter bound keeps a writer
  // that falls behind many threads from holding hundreds of megabytes. At
  // 256, a documentation crawl's peak memory rose by some 30 MB with nothing
  // gained: pages come faster than one writer stores them.
  AsyncSlots writer_backlog{kWriterBacklog};

  std::mutex depth_mu;
  std::unordered_map<std::uint32_t, std::uint64_t> depth_counts;
  DepthGate depth_gate;
  // A claim found only URLs deeper than the gate lets through: the writer
  // queues the next URLs it holds at once instead of with its batch.
  std::atomic<bool> claims_gated{false};

  std::mutex rate_mu;
  double rate = 0;

  std::mutex first_error_mu;
  std::optional<std::string> first_error;

  std::mutex system_mu;
  std::optional<ProcessMemory> system_info;
  const int pid;

  async::Notify wake;
  // Set with a stop request: the requests under way end at once, for their
  // URLs are dropped (cleared when a run starts).
  std::atomic<bool> requests_dropped{false};
  std::atomic<bool> url_limit_reached{false};
  // While the sitemaps are read: read, and waiting.
  std::atomic<bool> reading_sitemaps{false};
  std::atomic<std::uint64_t> sitemaps_read{0};
  std::atomic<std::uint64_t> sitemaps_waiting{0};
};

using StatePtr = std::shared_ptr<CrawlerState>;

void emit_event(CrawlerState& c, CrawlEvent event);
void report_warning(CrawlerState& c, std::string message);
void report_info(CrawlerState& c, std::string message);
// Logs "crawl failed: …", sends the error event, keeps the first message of
// the run and requests a stop.
void report_error(CrawlerState& c, std::string message);
void track_active_time(CrawlerState& c, CrawlState state);
void persist_run_state(CrawlerState& c, CrawlState state);
// After the state cell changed: time, persistence and the event.
void after_state_change(CrawlerState& c, CrawlState state);
// Stores the state unless it is already that one; then after_state_change.
void change_state(CrawlerState& c, CrawlState state);
CrawlProgress progress_snapshot(CrawlerState& c);
// Whether a worker may fetch a URL at `depth`; only URLs that count (the
// internal ones) are counted against max_urls and the per-depth cap.
bool admit_url(CrawlerState& c, std::uint32_t depth, bool counts);
bool stop_requested(const CrawlerState& c);
// The smoothed rate after a tick that stored `delta` pages in `span` seconds.
double next_rate(double rate, std::uint64_t delta, double span);
// When the tick after the one due at `due` and fired at `fired` is due.
SteadyClock::time_point next_tick_due(SteadyClock::time_point due, SteadyClock::time_point fired,
                                      SteadyClock::duration period);

// GCC 12 mishandles a temporary among the arguments of a call whose result
// is awaited (it is destroyed twice): every `co_await f(…)` here passes
// named values only, so jobs and messages are named before they are sent.

// A blocking step's outcome as a Result; a throw becomes "worker thread failed: …".
template <class T>
core::Result<T> step_result(async::JobOutcome<core::Result<T>> outcome) {
  return async::job_result(std::move(outcome));
}

// Task bodies.
asio::awaitable<void> supervise_crawl(StatePtr c);
asio::awaitable<core::Status> crawl_main_loop(StatePtr c);
asio::awaitable<void> writer_loop(StatePtr c, WriterReceiver rx);
asio::awaitable<void> tick_progress(StatePtr c);
asio::awaitable<void> flush_after_pause(StatePtr c);

struct WorkerContext;
class WorkerWake;
asio::awaitable<void> crawl_worker(std::shared_ptr<WorkerContext> w, std::shared_ptr<WorkerWake> wake);
// Wakes every worker at a stop; runs until aborted.
asio::awaitable<void> wake_workers_at_stop(std::shared_ptr<WorkerContext> w);

}  // namespace brinvalk::crawler::engine
