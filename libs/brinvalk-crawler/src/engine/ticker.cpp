// Progress events every progress_interval, with the smoothed crawl rate.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

namespace {
constexpr double kWeight = 0.5;
constexpr double kMinSpan = 1e-6;
constexpr double kRateFloor = 0.05;
}  // namespace

double next_rate(double rate, std::uint64_t delta, double span) {
  if (!(span >= kMinSpan)) span = kMinSpan;
  const double sample = static_cast<double>(delta) / span;
  double next = rate == 0 ? sample : kWeight * sample + kWeight * rate;
  if (next < kRateFloor && sample == 0) next = 0;
  return next;
}

// A late tick causes no burst: the next one is a full period after it, not
// after the time it was due (which may have passed already).
SteadyClock::time_point next_tick_due(SteadyClock::time_point due, SteadyClock::time_point fired,
                                      SteadyClock::duration period) {
  return std::max(due, fired) + period;
}

asio::awaitable<void> tick_progress(StatePtr c) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto last_tick = SteadyClock::now();
  std::uint64_t last_crawled = c->crawled_count.load();
  auto due = last_tick;
  for (;;) {
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
    const auto now = SteadyClock::now();
    const std::uint64_t crawled = c->crawled_count.load();
    const double span = std::chrono::duration<double>(now - last_tick).count();
    const std::uint64_t delta = crawled >= last_crawled ? crawled - last_crawled : 0;
    {
      std::lock_guard lock(c->rate_mu);
      c->rate = next_rate(c->rate, delta, span);
    }
    last_tick = now;
    last_crawled = crawled;
    auto snapshot_job = [c] { return progress_snapshot(*c); };
    auto snap = co_await async::run_blocking(std::move(snapshot_job));
    if (snap) emit_event(*c, CrawlEvent{CrawlEvent::Progress{*snap}});
    due = next_tick_due(due, now, c->tuning.progress_interval);
  }
}

}  // namespace brinvalk::crawler::engine
