// After a pause: wait a bounded time for the pages in flight, make the
// writer hand its batch to the store, then make the store write its buffer.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

namespace {
constexpr std::uint32_t kMaxChecks = 1000;
constexpr std::chrono::milliseconds kCheckInterval{10};
}  // namespace

asio::awaitable<void> flush_after_pause(StatePtr c) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (std::uint32_t checks = 0; checks < kMaxChecks; ++checks) {
    // Set-aside URLs wait for the resume: they bring no page before it.
    if (c->in_flight.load() <= c->set_aside.load()) break;
    timer.expires_after(kCheckInterval);
    co_await timer.async_wait(asio::use_awaitable);
  }
  std::optional<WriterSender> tx;
  {
    std::lock_guard lock(c->writer_mu);
    tx = c->writer_tx;
  }
  if (tx) {
    auto [reply_tx, reply_rx] = async::make_oneshot<bool>();
    WriterMessage request{WriterMessage::Flush{std::move(reply_tx)}};
    auto sent = co_await tx->send(std::move(request));
    if (sent) (void)co_await reply_rx.recv();
  }
  // A failing job (not an error of the store) is ignored here.
  auto flush_job = [store = c->store] { return store->flush(); };
  auto flushed = co_await async::run_blocking(std::move(flush_job));
  if (flushed && !*flushed) report_error(*c, "flushing the store failed: " + flushed->error().display());
}

}  // namespace brinvalk::crawler::engine
