#include "brinvalk/core/async/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>


namespace brinvalk::core::async {

namespace detail {

// A pool of threads running one queue; it runs until stopped, with or
// without work.
struct Pool {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{context.get_executor()};
};

struct RuntimeCore {
  // Pools start with no threads of their own; the runtime adds its named ones.
  Pool workers;
  Pool blocking;
  std::size_t blocking_threads = 0;
  std::vector<std::thread> threads;
  std::mutex mutex;
  bool stopped = false;
};

namespace {
thread_local std::weak_ptr<RuntimeCore> t_current;

// A thread out of work sleeps until a job comes. Looking for more for a
// moment first (spinning) saved a wake-up per hand-off between the pools but
// cost a crawl a quarter of its CPU time, and on a busy machine the spinning
// threads kept the working ones from a core.
void run_pool(Pool& pool) { pool.context.run(); }

// Every thread of the blocking pool would get a malloc arena of its own
// (glibc makes up to eight per core), each with its own high-water mark and
// its own heap that grows page by page and shrinks again. A few arenas
// shared by all threads hold less. Free memory stays in the process: handing
// it back and faulting it in again, page after page, cost a crawl a third of
// its CPU time. Blocks up to 32 MiB (page bodies, parse trees, write
// batches) come from the arenas, so they are reused rather than mapped and
// unmapped each time. Set before any pool thread allocates: glibc fixes its
// arena limit at the first arenas it makes.
void tune_malloc() {
  static std::once_flag once;
  std::call_once(once, [] {
    const int arenas = std::max(2u, std::thread::hardware_concurrency() / 4);
    ::mallopt(M_ARENA_MAX, arenas);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_TOP_PAD, 16 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
}

void start_threads(const std::shared_ptr<RuntimeCore>& core, Pool& pool, std::size_t count,
                   const std::string& name) {
  std::weak_ptr<RuntimeCore> weak = core;
  std::string short_name = name.substr(0, 15);  // the kernel's limit
  for (std::size_t i = 0; i < count; ++i)
    core->threads.emplace_back([weak, &pool, short_name] {
      pthread_setname_np(pthread_self(), short_name.c_str());
      t_current = weak;
      run_pool(pool);
    });
}
}  // namespace

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "unknown exception";
  }
}

TaskFailure task_failure(std::exception_ptr error, bool aborted) {
  if (aborted) {
    try {
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
      if (e.code() == asio::error::operation_aborted) return TaskFailure{"task was cancelled", true};
    } catch (...) {
    }
  }
  return TaskFailure{exception_text(error), false};
}

}  // namespace detail

asio::any_io_executor RuntimeHandle::executor() const { return core_->workers.context.get_executor(); }
asio::any_io_executor RuntimeHandle::blocking_executor() const { return core_->blocking.context.get_executor(); }
std::size_t RuntimeHandle::blocking_threads() const { return core_->blocking_threads; }

std::optional<RuntimeHandle> RuntimeHandle::current() {
  if (auto core = detail::t_current.lock()) return RuntimeHandle(std::move(core));
  return std::nullopt;
}

Runtime::Runtime(RuntimeOptions options) : core_(std::make_shared<detail::RuntimeCore>()) {
  std::size_t workers = options.worker_threads;
  if (workers == 0) workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kDefaultWorkerThreads);
  std::size_t blocking = options.blocking_threads == 0 ? 64 : options.blocking_threads;
  core_->blocking_threads = blocking;
  detail::tune_malloc();
  // A thread that cannot start throws: the ones already running are joined
  // first, or their handles would end the process as they are destroyed.
  try {
    detail::start_threads(core_, core_->workers, workers, options.thread_name);
    detail::start_threads(core_, core_->blocking, blocking, options.blocking_thread_name);
  } catch (...) {
    shutdown();
    throw;
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stopped) return;
    core_->stopped = true;
  }
  core_->workers.context.stop();
  core_->blocking.context.stop();
  for (auto& t : core_->threads)
    if (t.joinable()) t.join();
}

}  // namespace brinvalk::core::async
