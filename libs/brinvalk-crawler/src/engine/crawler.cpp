/*
 * Controls a crawl from outside its workers: creates, starts, pauses, resumes and stops it, and
 * reports its progress and events. The calls share one CrawlerState, in which state says where the
 * run stands and control what was asked of it. run_crawler claims the state, clears the previous
 * run's figures and spawns supervise_crawl; pausing, resuming and stopping then go through
 * control. A state change that succeeds ends in after_state_change, which updates the clock, the
 * store and the subscribers.
 */
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "engine/state.hpp"

namespace brinvalk::crawler {

namespace engine {

std::optional<ProcessMemory> ProcessMemory::open() {
  std::ifstream probe("/proc/self/statm");
  if (!probe) return std::nullopt;
  ProcessMemory m;
  long ps = ::sysconf(_SC_PAGESIZE);
  if (ps > 0) m.page_size_ = ps;
  return m;
}

std::optional<std::uint64_t> ProcessMemory::resident_bytes(int pid) const {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  // The second field of statm is the resident size in pages: 2560 pages of 4096 bytes give
  // 10485760 bytes. A process that has gone, or a file that cannot be read, gives nullopt.
  if (!(in >> size >> resident)) return std::nullopt;
  return resident * static_cast<std::uint64_t>(page_size_);
}

CrawlerState::CrawlerState(std::shared_ptr<StoreSeam> s, std::shared_ptr<const core::CrawlConfig> c, CrawlSeams w,
                           EngineTuning t)
    : tuning(t),
      store(std::move(s)),
      config(std::move(c)),
      events(kEventCapacity),
      seams(std::move(w)),
      runtime(async::RuntimeHandle::current()),
      system_info(ProcessMemory::open()),
      pid(static_cast<int>(::getpid())) {}

void emit_event(CrawlerState& c, CrawlEvent event) { (void)c.events.send(std::move(event)); }

void report_warning(CrawlerState& c, std::string message) {
  emit_event(c, CrawlEvent{CrawlEvent::Log{"warn", std::move(message)}});
}

void report_info(CrawlerState& c, std::string message) {
  emit_event(c, CrawlEvent{CrawlEvent::Log{"info", std::move(message)}});
}

// Ends the run. The error is recorded before Stop is set, so that whoever sees this stop can find
// its cause; a later error is logged and sent out but does not replace the first. The wake-up lets
// waiting tasks notice the stop.
void report_error(CrawlerState& c, std::string message) {
  spdlog::error("crawl failed: {}", message);
  emit_event(c, CrawlEvent{CrawlEvent::Log{"error", message}});
  {
    std::lock_guard lock(c.first_error_mu);
    if (!c.first_error) c.first_error = std::move(message);
  }
  c.requests_dropped = true;
  c.control.set(CrawlControl::Stop);
  c.wake.notify_waiters();
}

bool stop_requested(const CrawlerState& c) { return c.control.get() == CrawlControl::Stop; }

// Adds up the time spent Running: with Running at 0 s, Paused at 10 s, Running at 30 s and another
// state at 35 s, accumulated is 15 s. A repeated Running keeps the open span's start, and a
// repeated other state finds no span to close.
void track_active_time(CrawlerState& c, CrawlState state) {
  std::lock_guard lock(c.active_mu);
  const auto now = SteadyClock::now();
  if (state == CrawlState::Running) {
    if (!c.span_start) c.span_start = now;
    return;
  }
  if (auto start = std::exchange(c.span_start, std::nullopt)) c.accumulated += std::max(now - *start, SteadyClock::duration(0));
}

void persist_run_state(CrawlerState& c, CrawlState state) {
  if (auto st = c.store->set_state(state); !st) spdlog::warn("could not persist crawl state: {}", st.error().display());
}

void after_state_change(CrawlerState& c, CrawlState state) {
  track_active_time(c, state);
  persist_run_state(c, state);
  emit_event(c, CrawlEvent{CrawlEvent::State{state}});
}

void change_state(CrawlerState& c, CrawlState state) {
  bool changed = c.state.modify([&](CrawlState& s) {
    if (s == state) return false;
    s = state;
    return true;
  });
  if (changed) after_state_change(c, state);
}

CrawlProgress progress_snapshot(CrawlerState& c) {
  CrawlProgress p;
  p.crawled = c.crawled_count.load();
  // Claimed ahead or set aside for their turn (a rate limit holds hundreds
  // back), URLs not yet fetched are still waiting.
  p.queued = c.store->pending_frontier_count() + c.claimed_ahead.load() + c.set_aside.load();
  p.errors = c.error_count.load();
  // rate_lock is held to the end of the function, so active_mu and system_mu are taken inside
  // rate_mu; code that took them in the opposite order could deadlock.
  std::lock_guard rate_lock(c.rate_mu);
  p.urls_per_sec = c.rate;
  {
    std::lock_guard lock(c.active_mu);
    auto elapsed = c.accumulated;
    if (c.span_start) elapsed += std::max(SteadyClock::now() - *c.span_start, SteadyClock::duration(0));
    p.elapsed_secs = std::chrono::duration<double>(elapsed).count();
  }
  {
    std::lock_guard lock(c.system_mu);
    if (c.system_info) p.memory_bytes = c.system_info->resident_bytes(c.pid).value_or(0);
  }
  p.db_bytes = c.store->crawl_file_size();
  p.active_threads = c.fetching.load();
  if (c.seams.fetch && c.state.get() == CrawlState::Running) p.waiting = (*c.seams.fetch)->host_wait();
  if (c.reading_sitemaps.load()) p.sitemaps = core::SitemapReading{c.sitemaps_read.load(), c.sitemaps_waiting.load()};
  return p;
}

// Takes a place for a URL under both limits; one that does not count passes without using any.
bool admit_url(CrawlerState& c, std::uint32_t depth, bool counts) {
  if (!counts) return true;
  if (c.tuning.max_urls_per_depth) {
    std::lock_guard lock(c.depth_mu);
    auto& n = c.depth_counts[depth];
    if (n >= *c.tuning.max_urls_per_depth) return false;
    ++n;
  }
  if (c.config->max_urls) {
    // fetch_add gives each caller its own n, so two threads cannot share the last place. With
    // max_urls at 100, the 100th URL is admitted and raises url_limit_reached, and the 101st is
    // refused; admitted_count may therefore run past the limit.
    const std::uint64_t n = c.admitted_count.fetch_add(1) + 1;
    if (n > *c.config->max_urls) {
      c.url_limit_reached = true;
      return false;
    }
    if (n == *c.config->max_urls) c.url_limit_reached = true;
  }
  return true;
}

Crawler new_crawler(std::shared_ptr<StoreSeam> store, const core::CrawlConfig& config, CrawlSeams seams,
                    EngineTuning tuning) {
  auto copy = std::make_shared<core::CrawlConfig>(config);
  // The run reads this copy, so later changes to the caller's config do not reach it; zero threads
  // become one.
  if (copy->threads == 0) copy->threads = 1;
  return Crawler(std::make_shared<CrawlerState>(std::move(store), std::move(copy), std::move(seams), tuning));
}

core::Result<Crawler> new_crawler_prepared(std::shared_ptr<StoreSeam> store, const core::CrawlConfig& config,
                                           CrawlSeams seams, EngineTuning tuning) {
  if (auto st = store->reset_in_progress(); !st) return core::unexpected(st.error());
  return new_crawler(std::move(store), config, std::move(seams), tuning);
}

core::Status run_crawler(const Crawler& crawler) {
  const StatePtr& c = crawler.shared_state();
  if (!c->seams.fetch) return core::unexpected(core::CoreError::other("crawler not initialised: " + c->seams.fetch.error()));
  std::optional<async::RuntimeHandle> rt;
  {
    std::lock_guard lock(c->runtime_mu);
    if (!c->runtime) c->runtime = async::RuntimeHandle::current();
    rt = c->runtime;
  }
  if (!rt)
    return core::unexpected(core::CoreError::other(
        "no async runtime is available: create the Crawler inside a runtime or give it one with with_runtime"));
  // Check and claim are one step, so of two simultaneous starts only one gets the run. The checks
  // for a fetcher and a runtime come before it, so their failure leaves the state as it was.
  bool started = c->state.modify([](CrawlState& s) {
    if (s == CrawlState::Running || s == CrawlState::Paused || s == CrawlState::Analysing) return false;
    s = CrawlState::Running;
    return true;
  });
  if (!started) return core::unexpected(core::CoreError::other("crawl already running"));

  c->crawled_count = 0;
  c->error_count = 0;
  c->in_flight = 0;
  c->fetching = 0;
  c->claimed_ahead = 0;
  c->unqueued = 0;
  c->writer_backlog.reset(kWriterBacklog);
  c->admitted_count = 0;
  c->url_limit_reached = false;
  c->requests_dropped = false;
  {
    std::lock_guard lock(c->depth_mu);
    c->depth_counts.clear();
  }
  {
    std::lock_guard lock(c->rate_mu);
    c->rate = 0;
  }
  {
    std::lock_guard lock(c->first_error_mu);
    c->first_error.reset();
  }
  {
    std::lock_guard lock(c->active_mu);
    c->span_start.reset();
    c->accumulated = SteadyClock::duration(0);
  }
  // A Stop still set from an earlier run would end this one, so it is cleared before the
  // supervisor is spawned.
  c->control.set(CrawlControl::None);
  // Called directly because the state is already Running: change_state would see no change and
  // skip the clock, the store and the event.
  after_state_change(*c, CrawlState::Running);
  rt->spawn(supervise_crawl(c));
  return {};
}

bool pause_crawl(const Crawler& crawler) {
  const StatePtr& c = crawler.shared_state();
  bool paused = c->state.modify([&c](CrawlState& s) {
    if (s != CrawlState::Running) return false;
    // Under the state's lock, as a resume does: a stop that comes meanwhile
    // is not overwritten by the pause.
    const bool held = c->control.modify([](CrawlControl& v) {
      if (v != CrawlControl::None) return false;
      v = CrawlControl::Pause;
      return true;
    });
    if (!held) return false;
    s = CrawlState::Paused;
    return true;
  });
  if (!paused) return false;
  after_state_change(*c, CrawlState::Paused);
  std::optional<async::RuntimeHandle> rt;
  {
    std::lock_guard lock(c->runtime_mu);
    rt = c->runtime;
  }
  if (!rt) return true;
  auto flush = rt->spawn(flush_after_pause(c));
  std::lock_guard lock(c->pause_mu);
  // The flush handles are kept, and finished ones are dropped here, so that repeated pauses do not
  // pile them up.
  std::erase_if(c->pause_flushes, [](const async::Task<void>& t) { return t.is_finished(); });
  c->pause_flushes.push_back(std::move(flush));
  return true;
}

bool resume_crawl(const Crawler& crawler) {
  const StatePtr& c = crawler.shared_state();
  bool resumed = c->state.modify([&c](CrawlState& s) {
    if (s != CrawlState::Paused) return false;
    // A stop asked for while paused wins: the run winds down, it does not
    // go on (and then end as if its frontier were done).
    const bool unpaused = c->control.modify([](CrawlControl& v) {
      if (v != CrawlControl::Pause) return false;
      v = CrawlControl::None;
      return true;
    });
    if (!unpaused) return false;
    s = CrawlState::Running;
    return true;
  });
  if (resumed) after_state_change(*c, CrawlState::Running);
  return resumed;
}

// Asks for the stop and returns without waiting for it or changing the state. Outside Running and
// Paused it does nothing.
void stop_crawl(const Crawler& crawler) {
  const StatePtr& c = crawler.shared_state();
  const CrawlState s = c->state.get();
  if (s != CrawlState::Running && s != CrawlState::Paused) return;
  c->requests_dropped = true;
  c->control.set(CrawlControl::Stop);
  c->wake.notify_waiters();
}

void set_run_state(const Crawler& crawler, CrawlState state) { change_state(crawler.state(), state); }

CrawlProgress progress_snapshot(const Crawler& crawler) { return progress_snapshot(crawler.state()); }

CrawlState current_state(const Crawler& crawler) { return crawler.state().state.get(); }

bool stop_pending(const Crawler& crawler) { return stop_requested(crawler.state()); }

}  // namespace engine

// Can be const because it changes the shared state, not this handle. It replaces the runtime the
// constructor captured; run_crawler and pause_crawl use the one set when they are called.
const Crawler& Crawler::with_runtime(core::async::RuntimeHandle runtime) const {
  std::lock_guard lock(state_->runtime_mu);
  state_->runtime = std::move(runtime);
  return *this;
}

CrawlEventReceiver subscribe_crawl_events(const Crawler& crawler) { return crawler.state().events.subscribe(); }

}  // namespace brinvalk::crawler
