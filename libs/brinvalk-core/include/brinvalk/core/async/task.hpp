#pragma once
// Spawned tasks. A Task is the handle of one: await its outcome or abort it;
// dropping the handle leaves the task running. A TaskSet hands out outcomes as
// its tasks finish and aborts the tasks still in it when released. A task
// that throws or is aborted ends with a TaskFailure instead of a value.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/async/detail/wait_state.hpp"

namespace brinvalk::core::async {

struct TaskFailure {
  std::string message;  // the exception's text, or "task was cancelled"
  bool cancelled = false;
};

template <class T>
using TaskOutcome = tl::expected<T, TaskFailure>;

namespace detail {

// The text of an exception: what() of a standard exception, a thrown string
// itself, else "unknown exception".
std::string exception_text(std::exception_ptr error);
TaskFailure task_failure(std::exception_ptr error, bool aborted);

template <class T>
struct TaskState : WaitState {
  explicit TaskState(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)) {}

  void finish(TaskOutcome<T>&& out) {
    std::unique_lock lock(mutex);
    finished = true;
    if (on_finish) {
      auto sink = std::move(on_finish);
      lock.unlock();
      sink(std::move(out));
      return;
    }
    outcome.emplace(std::move(out));
    wake_all(lock);
  }

  // A task runs on its own strand, so that an abort reaches it in order.
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;
  bool abort_requested = false;
  bool finished = false;
  std::optional<TaskOutcome<T>> outcome;
  std::function<void(TaskOutcome<T>&&)> on_finish;  // a TaskSet takes the outcome
};

template <class T>
asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> st, asio::awaitable<T> work) {
  std::optional<TaskOutcome<T>> out;
  bool aborted;
  {
    std::lock_guard lock(st->mutex);
    aborted = st->abort_requested;
  }
  if (aborted) {
    out.emplace(tl::unexpect, TaskFailure{"task was cancelled", true});
  } else {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(work);
        out.emplace();
      } else {
        out.emplace(co_await std::move(work));
      }
    } catch (...) {
      std::lock_guard lock(st->mutex);
      out.emplace(tl::unexpect, task_failure(std::current_exception(), st->abort_requested));
    }
  }
  st->finish(std::move(*out));
}

template <class T>
void start_task(const std::shared_ptr<TaskState<T>>& st, asio::awaitable<T> work) {
  // The spawned frame reaches the signal's slot up to its very end, after the
  // completion handler ran; a strand hop keeps the state alive past that.
  asio::co_spawn(st->strand, run_task(st, std::move(work)),
                 asio::bind_cancellation_slot(st->signal.slot(), [st](std::exception_ptr) {
                   asio::post(st->strand, [keep = st] {});
                 }));
}

template <class T>
void abort_task(const std::shared_ptr<TaskState<T>>& st) {
  {
    std::lock_guard lock(st->mutex);
    if (st->finished || st->abort_requested) return;
    st->abort_requested = true;
  }
  asio::post(st->strand, [st] {
    {
      std::lock_guard lock(st->mutex);
      if (st->finished) return;
    }
    st->signal.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace detail

template <class T>
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }

  // Asks the task to stop: it is cancelled at its next wait and ends with a
  // cancelled failure. Does nothing once it finished.
  void abort() const { detail::abort_task(state_); }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }

  // Waits for the task's outcome and takes it (once).
  asio::awaitable<TaskOutcome<T>> join() const {
    auto st = state_;
    co_await detail::park_until(st, [&st] { return st->finished; });
    std::lock_guard lock(st->mutex);
    co_return take();
  }

  // The same for plain threads.
  TaskOutcome<T> blocking_join() const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [this] { return state_->finished; });
    return take();
  }

 private:
  TaskOutcome<T> take() const {
    if (!state_->outcome) return tl::unexpected(TaskFailure{"the task's outcome was already taken"});
    auto out = std::move(*state_->outcome);
    state_->outcome.reset();
    return out;
  }

  std::shared_ptr<detail::TaskState<T>> state_;
};

// Runs `work` as a task on `ex` (on a strand of it).
template <class T>
Task<T> spawn(const asio::any_io_executor& ex, asio::awaitable<T> work) {
  auto st = std::make_shared<detail::TaskState<T>>(ex);
  detail::start_task(st, std::move(work));
  return Task<T>(std::move(st));
}

template <class T>
class TaskSet {
 public:
  TaskSet() : shared_(std::make_shared<Shared>()) {}
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { abort_all(); }

  void spawn(const asio::any_io_executor& ex, asio::awaitable<T> work) {
    std::erase_if(tasks_, [](const Task<T>& t) { return t.is_finished(); });
    auto st = std::make_shared<detail::TaskState<T>>(ex);
    st->on_finish = [shared = shared_](TaskOutcome<T>&& out) {
      std::unique_lock lock(shared->mutex);
      shared->done.push_back(std::move(out));
      shared->wake_all(lock);
    };
    {
      std::lock_guard lock(shared_->mutex);
      ++shared_->pending;
    }
    detail::start_task(st, std::move(work));
    tasks_.emplace_back(std::move(st));
  }

  // Tasks whose outcome was not taken yet.
  std::size_t size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->pending;
  }
  bool empty() const { return size() == 0; }

  // The outcome of the next task to finish; nothing when the set is empty.
  asio::awaitable<std::optional<TaskOutcome<T>>> join_next() {
    auto shared = shared_;
    for (;;) {
      {
        std::lock_guard lock(shared->mutex);
        if (!shared->done.empty()) {
          auto out = std::move(shared->done.front());
          shared->done.pop_front();
          --shared->pending;
          co_return std::optional<TaskOutcome<T>>(std::move(out));
        }
        if (shared->pending == 0) co_return std::nullopt;
      }
      co_await detail::park_until(shared, [&shared] { return !shared->done.empty() || shared->pending == 0; });
    }
  }

  void abort_all() {
    for (auto& t : tasks_) t.abort();
  }

 private:
  struct Shared : detail::WaitState {
    std::deque<TaskOutcome<T>> done;
    std::size_t pending = 0;
  };
  std::shared_ptr<Shared> shared_;
  std::vector<Task<T>> tasks_;
};

}  // namespace brinvalk::core::async
