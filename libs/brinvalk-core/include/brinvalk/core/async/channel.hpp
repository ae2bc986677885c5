#pragma once
// Bounded multi-producer, single-consumer channel. A send waits for room; a
// receive waits for a value. Values held when the last sender goes are still
// received, then the receiver learns the channel is closed. When the receiver
// goes, sends fail and give their value back.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "brinvalk/core/async/detail/wait_state.hpp"
#include "brinvalk/core/async/errors.hpp"

namespace brinvalk::core::async {

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity);

namespace detail {

template <class T>
struct ChannelState : WaitState {
  explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
  bool has_room() const { return queue.size() < capacity; }

  std::size_t capacity;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_gone = false;
};

}  // namespace detail

template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  ChannelSender(ChannelSender&& other) noexcept = default;
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { release(); }

  // Waits for room, then queues the value; fails with the value when the
  // receiver is gone.
  asio::awaitable<tl::expected<void, SendError<T>>> send(T value) const {
    auto st = state_;
    for (;;) {
      {
        std::unique_lock lock(st->mutex);
        if (st->receiver_gone) co_return send_failed(SendStatus::Closed, std::move(value));
        if (st->has_room()) {
          push(lock, std::move(value));
          co_return tl::expected<void, SendError<T>>{};
        }
      }
      co_await detail::park_until(st, [&st] { return st->receiver_gone || st->has_room(); });
    }
  }

  // Queues the value when there is room now; Full or Closed otherwise.
  tl::expected<void, SendError<T>> try_send(T value) const {
    std::unique_lock lock(state_->mutex);
    if (state_->receiver_gone) return send_failed(SendStatus::Closed, std::move(value));
    if (!state_->has_room()) return send_failed(SendStatus::Full, std::move(value));
    push(lock, std::move(value));
    return {};
  }

  // Waiting send for plain threads.
  tl::expected<void, SendError<T>> blocking_send(T value) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [this] { return state_->receiver_gone || state_->has_room(); });
    if (state_->receiver_gone) return send_failed(SendStatus::Closed, std::move(value));
    push(lock, std::move(value));
    return {};
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>(std::size_t);
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    state_->senders = 1;
  }

  void push(std::unique_lock<std::mutex>& lock, T&& value) const {
    state_->queue.push_back(std::move(value));
    state_->wake_all(lock);
  }

  void release() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_all(lock);
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelReceiver() { release(); }

  // The next value, or nothing once the channel is closed and drained.
  asio::awaitable<std::optional<T>> recv() {
    auto r = co_await recv_until(std::nullopt);
    if (!r) co_return std::nullopt;
    co_return std::optional<T>(std::move(*r));
  }

  // The next value, Closed, or TimedOut when the deadline passes first.
  asio::awaitable<RecvResult<T>> recv_until(std::optional<Clock::time_point> deadline) {
    auto st = state_;
    for (;;) {
      {
        std::unique_lock lock(st->mutex);
        auto r = take(lock);
        if (r || r.error().status != RecvStatus::Empty) co_return r;
      }
      if (!co_await detail::park_until(st, [&st] { return !st->queue.empty() || st->senders == 0; }, deadline))
        co_return recv_failed(RecvStatus::TimedOut);
    }
  }
  asio::awaitable<RecvResult<T>> recv_for(Clock::duration timeout) {
    return recv_until(Clock::now() + timeout);
  }

  // The next value, Empty or Closed, without waiting.
  RecvResult<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Waiting receive for plain threads.
  std::optional<T> blocking_recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [this] { return !state_->queue.empty() || state_->senders == 0; });
    auto r = take(lock);
    if (!r) return std::nullopt;
    return std::optional<T>(std::move(*r));
  }

  // Refuses further sends; what is queued can still be received.
  void close() {
    std::unique_lock lock(state_->mutex);
    state_->receiver_gone = true;
    state_->wake_all(lock);
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>(std::size_t);
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  RecvResult<T> take(std::unique_lock<std::mutex>& lock) {
    auto& st = *state_;
    if (st.queue.empty()) return recv_failed(st.senders == 0 ? RecvStatus::Closed : RecvStatus::Empty);
    T value = std::move(st.queue.front());
    st.queue.pop_front();
    st.wake_all(lock);  // room for a waiting sender
    return value;
  }

  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::unique_lock lock(state_->mutex);
      state_->receiver_gone = true;
      dropped.swap(state_->queue);
      state_->wake_all(lock);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding up to `capacity` values (at least 1).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace brinvalk::core::async
