/*
 * Holds parked coroutine handlers until a wake, a deadline or a cancellation completes them. The
 * three compete for an entry in the parked list: whichever takes it out under the mutex completes
 * it, and the others find nothing, so a handler runs once. Completion is posted to the waiter's
 * executor, never run inline.
 */
#include "brinvalk/core/async/detail/wait_state.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <vector>

namespace brinvalk::core::async::detail {

// A deadline timer lives on its own strand: it is armed, fired and cancelled
// from different threads.
struct WaitState::DeadlineTimer {
  explicit DeadlineTimer(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)), timer(strand) {}
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
};

void WaitState::Entry::complete(boost::system::error_code ec) {
  // The timer is only touched on its strand, so the cancel is posted there; the captured pointer
  // keeps the timer alive until it has run.
  if (timer) asio::post(timer->strand, [t = timer] { t->timer.cancel(); });
  complete_now(std::move(handler), ex, ec);
}

WaitState::~WaitState() = default;

void WaitState::complete_now(Handler handler, const asio::any_io_executor& ex, boost::system::error_code ec) {
  asio::post(ex, asio::append(std::move(handler), ec));
}

// Changes next_id_ and parked_ without locking, so the mutex must already be held. A deadline that
// has passed completes at once with timed_out and parks nothing.
void WaitState::park(Handler handler, const asio::any_io_executor& ex,
                     std::optional<Clock::time_point> deadline) {
  if (deadline && *deadline <= Clock::now()) {
    complete_now(std::move(handler), ex, asio::error::timed_out);
    return;
  }
  const std::uint64_t id = ++next_id_;
  // Weak, so that neither a pending timer nor a cancellation slot keeps the state alive.
  std::weak_ptr<WaitState> weak = weak_from_this();
  auto slot = asio::get_associated_cancellation_slot(handler);
  if (slot.is_connected())
    slot.assign([weak, id](asio::cancellation_type) {
      if (auto self = weak.lock()) self->remove(id, asio::error::operation_aborted);
    });
  std::shared_ptr<DeadlineTimer> timer;
  if (deadline) {
    timer = std::make_shared<DeadlineTimer>(ex);
    asio::dispatch(timer->strand, [timer, weak, id, at = *deadline] {
      timer->timer.expires_at(at);
      timer->timer.async_wait([timer, weak, id](boost::system::error_code ec) {
        // An error means the wait was cancelled, as complete() does once the entry has been woken
        // another way.
        if (ec) return;
        if (auto self = weak.lock()) self->remove(id, asio::error::timed_out);
      });
    });
  }
  // The work guard keeps the executor's context from running out of work while the handler is
  // parked.
  parked_.push_back(Entry{id, std::move(handler), ex, asio::make_work_guard(ex), std::move(timer)});
}

void WaitState::remove(std::uint64_t id, boost::system::error_code ec) {
  std::unique_lock lock(mutex);
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if (it->id != id) continue;
    Entry entry = std::move(*it);
    parked_.erase(it);
    lock.unlock();
    entry.complete(ec);
    return;
  }
}

void WaitState::wake_all(std::unique_lock<std::mutex>& lock) {
  // The entries are moved to a local list so that the handlers are completed with the mutex
  // released.
  std::list<Entry> woken;
  woken.swap(parked_);
  lock.unlock();
  cv.notify_all();
  for (auto& e : woken) e.complete({});
}

void WaitState::wake_one(std::unique_lock<std::mutex>& lock) {
  std::list<Entry> woken;
  if (!parked_.empty()) woken.splice(woken.end(), parked_, parked_.begin());
  lock.unlock();
  cv.notify_all();
  for (auto& e : woken) e.complete({});
}

}  // namespace brinvalk::core::async::detail
