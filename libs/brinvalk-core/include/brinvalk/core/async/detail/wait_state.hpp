#pragma once
// The waiting machinery under every primitive of the async kernel: one mutex
// guards a primitive's data together with the tasks parked on it; plain
// threads wait on a condition variable under the same mutex.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace brinvalk::core::async {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace detail {

class WaitState : public std::enable_shared_from_this<WaitState> {
 public:
  using Handler = asio::any_completion_handler<void(boost::system::error_code)>;

  WaitState() = default;
  WaitState(const WaitState&) = delete;
  WaitState& operator=(const WaitState&) = delete;
  virtual ~WaitState();

  std::mutex mutex;
  std::condition_variable cv;

  // Parks a task until it is woken, the deadline passes (completes with
  // asio::error::timed_out) or its operation is cancelled (operation_aborted).
  // Call with `mutex` held.
  void park(Handler handler, const asio::any_io_executor& ex, std::optional<Clock::time_point> deadline);

  // Wake every parked task, or the longest-parked one, and every plain-thread
  // waiter. Both take the held lock and release it.
  void wake_all(std::unique_lock<std::mutex>& lock);
  void wake_one(std::unique_lock<std::mutex>& lock);

  bool has_parked() const { return !parked_.empty(); }  // call with `mutex` held

  // Completes a handler at once, through its executor.
  static void complete_now(Handler handler, const asio::any_io_executor& ex, boost::system::error_code ec);

 private:
  struct DeadlineTimer;
  struct Entry {
    std::uint64_t id = 0;
    Handler handler;
    asio::any_io_executor ex;
    asio::executor_work_guard<asio::any_io_executor> work;
    std::shared_ptr<DeadlineTimer> timer;
    void complete(boost::system::error_code ec);
  };
  void remove(std::uint64_t id, boost::system::error_code ec);

  std::list<Entry> parked_;
  std::uint64_t next_id_ = 0;
};

// Suspends the calling task until `ready()` holds. `ready` is checked under
// the mutex when the task parks, so a wake between an earlier check and the
// parking is not lost; after a wake the caller checks its condition again.
// Returns false when the deadline passed first. Cancellation of the task
// throws, as with any Asio operation.
template <class Ready>
asio::awaitable<bool> park_until(std::shared_ptr<WaitState> state, Ready ready,
                                 std::optional<Clock::time_point> deadline = std::nullopt) {
  auto ex = co_await asio::this_coro::executor;
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [&](auto handler) {
        std::unique_lock lock(state->mutex);
        if (ready()) {
          lock.unlock();
          WaitState::complete_now(WaitState::Handler(std::move(handler)), ex, {});
          return;
        }
        state->park(WaitState::Handler(std::move(handler)), ex, deadline);
      },
      token);
  if (ec == asio::error::timed_out) co_return false;
  if (ec) throw boost::system::system_error(ec);
  co_return true;
}

}  // namespace detail
}  // namespace brinvalk::core::async
