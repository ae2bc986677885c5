#pragma once
// Running service work to completion from a thread outside the service's
// runtime, and the texts its errors become.
#include <memory>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::backend {

// The kind's name, ": ", the message.
std::string service_error_text(const service::ServiceError& e);

// Why a call on the open crawl failed: there was none, or the service said no.
struct CallError {
  bool no_crawl = false;
  service::ServiceError error;
  // The kind and the message; the fixed sentence without an open crawl.
  std::string text() const;
  // The message alone (notices of reads).
  std::string message() const;
};

template <class T>
using CallResult = tl::expected<T, CallError>;

class ServiceCalls {
 public:
  explicit ServiceCalls(core::async::RuntimeHandle handle) : handle_(std::move(handle)) {}

  // Blocks the calling thread until the work is done; the work runs on the
  // runtime's threads.
  template <class T>
  service::Result<T> call(boost::asio::awaitable<service::Result<T>> work) const {
    auto outcome = handle_.spawn(std::move(work)).blocking_join();
    if (!outcome) return tl::unexpected(service::error::from_task_failure(outcome.error()));
    return std::move(*outcome);
  }

  // The crawl looked up by id, then work(crawl) on the blocking pool; work
  // answers a service::Result.
  template <class F>
  auto on_crawl(std::shared_ptr<service::Service> service, std::string id, F work) const
      -> CallResult<typename std::invoke_result_t<F&, service::OpenCrawlHandle&>::value_type> {
    using R = typename std::invoke_result_t<F&, service::OpenCrawlHandle&>::value_type;
    auto body = [](std::shared_ptr<service::Service> svc, std::string crawl_id,
                   F fn) -> boost::asio::awaitable<service::Result<R>> {
      auto crawl = service::crawls::get_open_crawl(*svc, crawl_id);
      if (!crawl) co_return tl::unexpected(crawl.error());
      auto job = [crawl = *crawl, fn = std::move(fn)]() mutable { return fn(*crawl); };
      co_return service::job_result(co_await core::async::run_blocking(std::move(job)));
    };
    auto out = call(body(std::move(service), std::move(id), std::move(work)));
    if (!out) return tl::unexpected(CallError{false, std::move(out.error())});
    if constexpr (std::is_void_v<R>) {
      return {};
    } else {
      return std::move(*out);
    }
  }

 private:
  core::async::RuntimeHandle handle_;
};

}  // namespace brinvalk::backend
