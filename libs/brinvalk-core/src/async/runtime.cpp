#include "brinvalk/core/async/runtime.hpp"

#include <boost/asio/thread_pool.hpp>

#include <pthread.h>

#include <thread>
#include <vector>

namespace brinvalk::core::async {

namespace detail {

struct RuntimeCore {
  // Pools start with no threads of their own; the runtime attaches its named ones.
  asio::thread_pool workers{0};
  asio::thread_pool blocking{0};
  std::vector<std::thread> threads;
  std::mutex mutex;
  bool stopped = false;
};

namespace {
thread_local std::weak_ptr<RuntimeCore> t_current;

void start_threads(const std::shared_ptr<RuntimeCore>& core, asio::thread_pool& pool, std::size_t count,
                   const std::string& name) {
  std::weak_ptr<RuntimeCore> weak = core;
  std::string short_name = name.substr(0, 15);  // the kernel's limit
  for (std::size_t i = 0; i < count; ++i)
    core->threads.emplace_back([weak, &pool, short_name] {
      pthread_setname_np(pthread_self(), short_name.c_str());
      t_current = weak;
      pool.attach();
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

asio::any_io_executor RuntimeHandle::executor() const { return core_->workers.get_executor(); }
asio::any_io_executor RuntimeHandle::blocking_executor() const { return core_->blocking.get_executor(); }

std::optional<RuntimeHandle> RuntimeHandle::current() {
  if (auto core = detail::t_current.lock()) return RuntimeHandle(std::move(core));
  return std::nullopt;
}

Runtime::Runtime(RuntimeOptions options) : core_(std::make_shared<detail::RuntimeCore>()) {
  std::size_t workers = options.worker_threads;
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  std::size_t blocking = options.blocking_threads == 0 ? 64 : options.blocking_threads;
  detail::start_threads(core_, core_->workers, workers, options.thread_name);
  detail::start_threads(core_, core_->blocking, blocking, options.blocking_thread_name);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stopped) return;
    core_->stopped = true;
  }
  core_->workers.stop();
  core_->blocking.stop();
  for (auto& t : core_->threads)
    if (t.joinable()) t.join();
}

}  // namespace brinvalk::core::async
