#pragma once
// Broadcast channel with a fixed capacity: every receiver gets its own copy of
// each value sent after it subscribed, in one common order. Sending never
// waits; a receiver that falls more than `capacity` values behind loses the
// oldest ones and learns how many. The channel closes when every sender is
// gone. Senders and receivers work from tasks and from plain threads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "brinvalk/core/async/detail/wait_state.hpp"
#include "brinvalk/core/async/errors.hpp"

namespace brinvalk::core::async {

template <class T>
class BroadcastReceiver;

namespace detail {

template <class T>
struct BroadcastState : WaitState {
  struct Slot {
    std::optional<T> value;
    std::size_t unread = 0;  // receivers that existed at the send and have not read it
  };
  explicit BroadcastState(std::size_t capacity) : slots(capacity == 0 ? 1 : capacity) {}

  std::uint64_t oldest() const { return tail > slots.size() ? tail - slots.size() : 0; }
  Slot& slot(std::uint64_t pos) { return slots[pos % slots.size()]; }

  std::vector<Slot> slots;
  std::uint64_t tail = 0;  // position of the next value sent
  std::size_t senders = 0;
  std::size_t receivers = 0;
  bool closed = false;
};

}  // namespace detail

template <class T>
class BroadcastSender {
 public:
  // A channel holding up to `capacity` values, with no receiver yet.
  explicit BroadcastSender(std::size_t capacity)
      : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {
    state_->senders = 1;
  }
  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  BroadcastSender(BroadcastSender&& other) noexcept = default;
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BroadcastSender() { release(); }

  // Hands the value to every current receiver and answers how many there
  // were; with none, fails and gives the value back.
  tl::expected<std::size_t, SendError<T>> send(T value) const {
    std::unique_lock lock(state_->mutex);
    std::size_t receivers = state_->receivers;
    if (receivers == 0) return send_failed(SendStatus::Closed, std::move(value));
    auto& slot = state_->slot(state_->tail);
    slot.value = std::move(value);
    slot.unread = receivers;
    ++state_->tail;
    state_->wake_all(lock);
    return receivers;
  }

  // A receiver of the values sent from now on.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

 private:
  void release() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (--state_->senders == 0) {
      state_->closed = true;
      state_->wake_all(lock);
    }
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  // The next value; Lagged (with the count missed, the next call goes on with
  // the oldest value held), Closed, or Empty when nothing is waiting.
  RecvResult<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return take();
  }

  // Waits for the next value, a lag report or the close.
  asio::awaitable<RecvResult<T>> recv() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        auto r = take();
        if (r || r.error().status != RecvStatus::Empty) co_return r;
      }
      co_await detail::park_until(state_, [this] { return ready(); });
    }
  }

  // The same for plain threads.
  RecvResult<T> blocking_recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [this] { return ready(); });
    return take();
  }

 private:
  friend class BroadcastSender<T>;
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->tail;
  }

  bool ready() const { return next_ < state_->tail || state_->closed; }

  RecvResult<T> take() {
    auto& st = *state_;
    if (next_ >= st.tail) return recv_failed(st.closed ? RecvStatus::Closed : RecvStatus::Empty);
    if (auto oldest = st.oldest(); next_ < oldest) {
      auto missed = oldest - next_;
      next_ = oldest;
      return recv_failed(RecvStatus::Lagged, missed);
    }
    auto& slot = st.slot(next_++);
    if (--slot.unread == 0) {
      T value = std::move(*slot.value);
      slot.value.reset();
      return value;
    }
    return T(*slot.value);
  }

  // What this receiver never read no longer waits for it.
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      auto& st = *state_;
      for (auto pos = std::max(next_, st.oldest()); pos < st.tail; ++pos) {
        auto& slot = st.slot(pos);
        if (--slot.unread == 0) slot.value.reset();
      }
      --st.receivers;
    }
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

// A channel and its first receiver.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast_channel(std::size_t capacity) {
  BroadcastSender<T> tx(capacity);
  auto rx = tx.subscribe();
  return {std::move(tx), std::move(rx)};
}

}  // namespace brinvalk::core::async
