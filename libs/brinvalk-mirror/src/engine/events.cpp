/*
 * Latches a one-way stop flag, then wakes blocked threads and suspended coroutines alike.
 */
#include "brinvalk/mirror/events.hpp"

namespace brinvalk::mirror::events {

void StopSignal::stop() {
  if (flag_.exchange(true, std::memory_order_acq_rel)) return;
  cancel_.cancel();
  {
    // A sleeper between its flag test and its wait still holds this mutex, so the notify cannot
    // fall into that gap.
    std::lock_guard lock(mu_);
  }
  cv_.notify_all();
  notify_.notify_waiters();
}

boost::asio::awaitable<void> StopSignal::wait_stopped() const {
  for (;;) {
    auto ticket = notify_.ticket();
    if (stopped()) co_return;
    co_await notify_.wait(ticket);
  }
}

bool StopSignal::sleep_until(std::chrono::steady_clock::time_point t) const {
  std::unique_lock lock(mu_);
  return !cv_.wait_until(lock, t, [this] { return stopped(); });
}

bool StopSignal::sleep_for(std::chrono::steady_clock::duration d) const {
  return sleep_until(std::chrono::steady_clock::now() + d);
}

}  // namespace brinvalk::mirror::events
