#pragma once
// One-shot channel: at most one value from one sender to one receiver. The
// receiver learns Closed when the sender goes without sending; the send fails
// and gives the value back when the receiver is gone.
#include <optional>
#include <utility>

#include "brinvalk/core/async/detail/wait_state.hpp"
#include "brinvalk/core/async/errors.hpp"

namespace brinvalk::core::async {

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot();

namespace detail {

template <class T>
struct OneshotState : WaitState {
  std::optional<T> value;
  bool sender_done = false;  // sent, or gone without sending
  bool receiver_gone = false;
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { release(); }

  // Delivers the value; consumes the sender.
  tl::expected<void, SendError<T>> send(T value) && {
    auto st = std::move(state_);
    std::unique_lock lock(st->mutex);
    st->sender_done = true;
    if (st->receiver_gone) {
      st->wake_all(lock);
      return send_failed(SendStatus::Closed, std::move(value));
    }
    st->value = std::move(value);
    st->wake_all(lock);
    return {};
  }

  // Whether the receiver is gone.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    {
      std::unique_lock lock(state_->mutex);
      state_->sender_done = true;
      state_->wake_all(lock);
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { release(); }

  // Waits for the value; Closed when the sender went without sending.
  asio::awaitable<RecvResult<T>> recv() {
    auto st = state_;
    co_await detail::park_until(st, [&st] { return st->sender_done; });
    std::lock_guard lock(st->mutex);
    co_return take();
  }

  // The value, Empty while none was sent, or Closed.
  RecvResult<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (!state_->sender_done) return recv_failed(RecvStatus::Empty);
    return take();
  }

  RecvResult<T> blocking_recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [this] { return state_->sender_done; });
    return take();
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  RecvResult<T> take() {
    if (!state_->value) return recv_failed(RecvStatus::Closed);
    T value = std::move(*state_->value);
    state_->value.reset();
    return value;
  }

  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->value.reset();
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace brinvalk::core::async
