#pragma once
// The link graph's outlink reads: one task per page, a bounded number of
// them running at once on the service runtime.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "brinvalk/core/async/task.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::backend {

inline constexpr std::uint64_t kGraphOutlinks = 200;   // per page
inline constexpr std::size_t kGraphTasksInFlight = 24;

// The first 200 outlinks of one page of the open crawl, in stored order.
boost::asio::awaitable<service::Result<std::vector<core::Link>>> link_graph_outlinks_task(
    std::shared_ptr<service::Service> service, std::string crawl_id, std::string url);

// One task per index from 0 to count - 1, started in index order with at
// most `in_flight` running; answers (index, outcome) in the order the tasks
// finish. A task that throws gives its failure as its outcome.
template <class T>
boost::asio::awaitable<std::vector<std::pair<std::size_t, core::async::TaskOutcome<T>>>> run_bounded(
    std::size_t count, std::size_t in_flight, std::function<boost::asio::awaitable<T>(std::size_t)> make) {
  using Outcome = std::pair<std::size_t, core::async::TaskOutcome<T>>;
  auto ex = co_await boost::asio::this_coro::executor;
  core::async::TaskSet<Outcome> set;
  auto start = [&](std::size_t i) {
    set.spawn(ex, [](std::size_t index, boost::asio::awaitable<T> work) -> boost::asio::awaitable<Outcome> {
      std::exception_ptr failed;
      try {
        co_return Outcome(index, co_await std::move(work));
      } catch (...) {
        failed = std::current_exception();
      }
      co_return Outcome(index, tl::unexpected(core::async::detail::task_failure(failed, false)));
    }(i, make(i)));
  };
  std::vector<Outcome> out;
  out.reserve(count);
  std::size_t next = 0;
  for (; next < count && next < std::max<std::size_t>(in_flight, 1); ++next) start(next);
  while (auto done = co_await set.join_next()) {
    // Only a cancelled wrapper has no index; its page then counts as not read.
    if (*done) out.push_back(std::move(**done));
    if (next < count) start(next++);
  }
  co_return out;
}

}  // namespace brinvalk::backend
