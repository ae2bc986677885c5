#include "util/shutdown.hpp"

#include <csignal>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brinvalk::cli::util {

namespace asio = boost::asio;

struct ShutdownSignals::State {
  explicit State(const asio::any_io_executor& ex) : set(ex) {}
  asio::signal_set set;
  bool listening = false;
};

namespace {

// Once a wait has begun, neither signal ends the process by its default
// action again, even between waits: asio restores that action when the last
// set listening for a signal goes, so one set stays registered for the rest
// of the process. Its context never runs; it only holds the registration.
void keep_signals_caught() {
  static auto* const context = new asio::io_context;
  static auto* const kept = [] {
    auto* set = new asio::signal_set(*context);
    boost::system::error_code ec;
    set->add(SIGINT, ec);
    set->add(SIGTERM, ec);
    return set;
  }();
  (void)kept;
}

}  // namespace

ShutdownSignals::ShutdownSignals(const asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {
  boost::system::error_code ec;
  state_->set.add(SIGINT, ec);
  state_->listening = !ec;
  state_->set.add(SIGTERM, ec);
  keep_signals_caught();
}

ShutdownSignals::~ShutdownSignals() {
  boost::system::error_code ec;
  state_->set.cancel(ec);
}

asio::awaitable<bool> ShutdownSignals::wait() {
  auto state = state_;
  if (!state->listening) co_return true;
  boost::system::error_code ec;
  co_await state->set.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return ec != asio::error::operation_aborted;
}

void ShutdownSignals::cancel() {
  boost::system::error_code ec;
  state_->set.cancel(ec);
}

asio::awaitable<void> wait_for_shutdown() {
  ShutdownSignals signals(co_await asio::this_coro::executor);
  (void)co_await signals.wait();
}

}  // namespace brinvalk::cli::util
