/*
 * Wakes waiters through two signals kept under one mutex: a single stored permit and a generation
 * number that notify_waiters() raises. Coroutines park in the shared WaitState while threads block
 * on its condition variable, and both test notified_since(). A ticket records the generation from
 * which a wait counts, so a broadcast between taking it and parking is not lost.
 */
#include "brinvalk/core/async/notify.hpp"

namespace brinvalk::core::async {

struct Notify::State : detail::WaitState {
  bool permit = false;
  std::uint64_t generation = 0;

  // Call with the mutex held; takes the permit when there is one.
  bool notified_since(std::uint64_t seen) {
    if (permit) {
      permit = false;
      return true;
    }
    return generation != seen;
  }
};

Notify::Notify() : state_(std::make_shared<State>()) {}

void Notify::notify_one() {
  std::unique_lock lock(state_->mutex);
  // A parked coroutine gets the wake itself and no permit is stored. With none parked, permits do
  // not add up: two calls in a row still let one wait through.
  if (state_->has_parked()) {
    state_->wake_one(lock);
    return;
  }
  state_->permit = true;
  lock.unlock();
  state_->cv.notify_all();
}

void Notify::notify_waiters() {
  std::unique_lock lock(state_->mutex);
  ++state_->generation;
  state_->wake_all(lock);
}

Notify::Ticket Notify::ticket() const {
  std::lock_guard lock(state_->mutex);
  return Ticket{state_->generation};
}

asio::awaitable<void> Notify::wait() { co_await wait(ticket()); }

asio::awaitable<void> Notify::wait(Ticket ticket) {
  // The copy in the coroutine frame keeps the state alive while parked, even if the Notify is
  // destroyed.
  auto st = state_;
  co_await detail::park_until(st, [&] { return st->notified_since(ticket.generation); });
}

asio::awaitable<bool> Notify::wait_for(Clock::duration timeout) { return wait_for(ticket(), timeout); }

asio::awaitable<bool> Notify::wait_for(Ticket ticket, Clock::duration timeout) {
  auto st = state_;
  co_return co_await detail::park_until(
      st, [&] { return st->notified_since(ticket.generation); }, Clock::now() + timeout);
}

void Notify::blocking_wait() {
  std::unique_lock lock(state_->mutex);
  auto seen = state_->generation;
  state_->cv.wait(lock, [&] { return state_->notified_since(seen); });
}

bool Notify::blocking_wait_for(Clock::duration timeout) {
  std::unique_lock lock(state_->mutex);
  auto seen = state_->generation;
  return state_->cv.wait_for(lock, timeout, [&] { return state_->notified_since(seen); });
}

}  // namespace brinvalk::core::async
