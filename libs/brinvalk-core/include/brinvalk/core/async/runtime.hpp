#pragma once
// The async runtime: a pool of worker threads that run tasks (C++20
// coroutines on Boost.Asio) and a separate pool of blocking threads for work
// that blocks (database, files, parsing). Every thread of both pools knows its
// runtime (RuntimeHandle::current()). The runtime must outlive every task and
// every primitive a task waits on.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "brinvalk/core/async/task.hpp"
#include "brinvalk/core/error.hpp"

namespace brinvalk::core::async {

// The worker threads only run tasks between their waits, which takes little
// time. With one per CPU most of them slept, and each of the many hand-overs
// between them and the blocking pool woke one: on 16 CPUs a blocking thread
// waited some 4 ms per page for its hand-over to go out, and a crawl of the
// JDK docs from a loopback server took an eighth longer than with four.
inline constexpr std::size_t kDefaultWorkerThreads = 4;

struct RuntimeOptions {
  std::size_t worker_threads = 0;    // 0: kDefaultWorkerThreads, fewer with fewer CPUs
  std::size_t blocking_threads = 0;  // 0: 64
  std::string thread_name = "brinvalk-svc";
  std::string blocking_thread_name = "brinvalk-block";
};

// A blocking job that threw: its text reads "worker thread failed: {message}".
struct JobFailure {
  std::string message;
  std::string display() const { return "worker thread failed: " + message; }
};

template <class R>
using JobOutcome = tl::expected<R, JobFailure>;

namespace detail {
struct RuntimeCore;

template <class R, class F>
JobOutcome<R> invoke_job(F& fn) {
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (...) {
    return tl::unexpected(JobFailure{exception_text(std::current_exception())});
  }
}
}  // namespace detail

class RuntimeHandle {
 public:
  explicit RuntimeHandle(std::shared_ptr<detail::RuntimeCore> core) : core_(std::move(core)) {}

  asio::any_io_executor executor() const;
  asio::any_io_executor blocking_executor() const;
  // How many jobs the blocking pool runs at once.
  std::size_t blocking_threads() const;

  template <class T>
  Task<T> spawn(asio::awaitable<T> work) const {
    return async::spawn(executor(), std::move(work));
  }

  // Runs fn() on the blocking pool, destroys fn there, then resumes the caller
  // with its result; an exception thrown by fn becomes a JobFailure.
  template <class F>
  asio::awaitable<JobOutcome<std::invoke_result_t<F&>>> run_blocking(F fn) const {
    using R = std::invoke_result_t<F&>;
    // Named, not made in the awaited call: GCC 12 destroys a lambda made
    // inside a co_await expression twice.
    auto initiate = [pool = blocking_executor()](auto handler, F job) {
      auto work = asio::make_work_guard(handler);
      asio::post(pool, [handler = std::move(handler), job = std::optional<F>(std::move(job)),
                        work = std::move(work)]() mutable {
        auto out = detail::invoke_job<R>(*job);
        // What the job holds (a crawl store, the service) is let go before the
        // caller resumes: the caller may close the last other handle and end
        // the process, and a store dropped here later would never close.
        job.reset();
        auto ex = asio::get_associated_executor(handler);
        asio::post(ex, asio::append(std::move(handler), std::move(out)));
      });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(JobOutcome<R>)>(
        std::move(initiate), asio::use_awaitable, std::move(fn));
  }

  // The runtime of the calling thread, when it is one of a runtime's threads.
  static std::optional<RuntimeHandle> current();

  friend bool operator==(const RuntimeHandle&, const RuntimeHandle&) = default;

 private:
  std::shared_ptr<detail::RuntimeCore> core_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  RuntimeHandle handle() const { return RuntimeHandle(core_); }
  asio::any_io_executor executor() const { return handle().executor(); }

  template <class T>
  Task<T> spawn(asio::awaitable<T> work) const {
    return handle().spawn(std::move(work));
  }

  // Runs a task and waits for its outcome; for threads outside the runtime.
  template <class T>
  TaskOutcome<T> block_on(asio::awaitable<T> work) const {
    return spawn(std::move(work)).blocking_join();
  }

  // Stops both pools (work not yet run is dropped) and joins their threads.
  void shutdown();

 private:
  std::shared_ptr<detail::RuntimeCore> core_;
};

// run_blocking on the calling task's runtime.
template <class F>
asio::awaitable<JobOutcome<std::invoke_result_t<F&>>> run_blocking(F fn) {
  auto rt = RuntimeHandle::current();
  if (!rt) co_return tl::unexpected(JobFailure{"no async runtime runs on this thread"});
  co_return co_await rt->run_blocking(std::move(fn));
}

// Runs a blocking job on the calling thread, already a blocking one: its
// exception becomes a JobFailure as with run_blocking.
template <class F>
JobOutcome<std::invoke_result_t<F&>> run_here(F& fn) {
  return detail::invoke_job<std::invoke_result_t<F&>>(fn);
}

// A blocking job's Result, its failure turned into the error
// "worker thread failed: {message}".
template <class T>
Result<T> job_result(JobOutcome<Result<T>> outcome) {
  if (!outcome) return unexpected(CoreError::other(outcome.error().display()));
  return std::move(*outcome);
}

}  // namespace brinvalk::core::async
