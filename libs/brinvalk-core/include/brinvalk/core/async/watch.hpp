#pragma once
// A watched value: the latest value with a version that every change raises.
// Tasks and plain threads can wait for a change or for a value they want.
#include <cstdint>
#include <memory>
#include <utility>

#include "brinvalk/core/async/detail/wait_state.hpp"

namespace brinvalk::core::async {

namespace detail {

template <class T>
struct WatchState : WaitState {
  explicit WatchState(T v) : value(std::move(v)) {}
  T value;
  std::uint64_t version = 0;
};

}  // namespace detail

template <class T>
class WatchCell {
 public:
  explicit WatchCell(T initial = T{}) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  WatchCell(const WatchCell&) = delete;
  WatchCell& operator=(const WatchCell&) = delete;

  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  std::uint64_t version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }
  // The value and its version, read together.
  std::pair<T, std::uint64_t> snapshot() const {
    std::lock_guard lock(state_->mutex);
    return {state_->value, state_->version};
  }

  // Stores the value, raises the version and wakes every waiter.
  void set(T value) {
    std::unique_lock lock(state_->mutex);
    state_->value = std::move(value);
    ++state_->version;
    state_->wake_all(lock);
  }

  // Calls f(T&) under the lock; when it answers true (it changed the value)
  // the version goes up and waiters wake. Returns f's answer.
  template <class F>
  bool modify(F&& f) {
    std::unique_lock lock(state_->mutex);
    if (!std::forward<F>(f)(state_->value)) return false;
    ++state_->version;
    state_->wake_all(lock);
    return true;
  }

  // Waits until the version differs from `seen`; returns the new version.
  asio::awaitable<std::uint64_t> changed(std::uint64_t seen) const {
    auto st = state_;
    co_await detail::park_until(st, [&] { return st->version != seen; });
    std::lock_guard lock(st->mutex);
    co_return st->version;
  }

  // Waits until pred(value) holds; returns that value.
  template <class Pred>
  asio::awaitable<T> wait_until(Pred pred) const {
    auto st = state_;
    for (;;) {
      {
        std::lock_guard lock(st->mutex);
        if (pred(std::as_const(st->value))) co_return st->value;
      }
      co_await detail::park_until(st, [&] { return pred(std::as_const(st->value)); });
    }
  }

  std::uint64_t blocking_changed(std::uint64_t seen) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->version != seen; });
    return state_->version;
  }

  template <class Pred>
  T blocking_wait_until(Pred pred) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return pred(std::as_const(state_->value)); });
    return state_->value;
  }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace brinvalk::core::async
