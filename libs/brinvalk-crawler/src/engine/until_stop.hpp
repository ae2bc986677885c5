#pragma once
// Work of the main loop's own (site files, sitemaps) that a stop ends at
// once: it runs on a task of its own, dropped at its current wait, for a
// server's Retry-After can hold a fetch for minutes.
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

// The work's outcome, or nothing once a stop is requested (or when the task
// failed). Whatever `work` refers to must live on its own (take it by value).
// A stopped task is waited for: it ends once the blocking job it waits on has.
template <class T>
asio::awaitable<std::optional<T>> until_stop(const StatePtr& c, asio::awaitable<T> work) {
  using namespace asio::experimental::awaitable_operators;
  if (stop_requested(*c)) co_return std::nullopt;
  auto task = async::RuntimeHandle::current()->spawn(std::move(work));
  auto is_stop = [](CrawlControl v) { return v == CrawlControl::Stop; };
  auto first = co_await (task.join() || c->control.wait_until(is_stop));
  if (first.index() == 1) {
    task.abort();
    (void)co_await task.join();
    co_return std::nullopt;
  }
  auto& outcome = std::get<0>(first);
  if (!outcome) co_return std::nullopt;
  co_return std::move(*outcome);
}

}  // namespace brinvalk::crawler::engine
