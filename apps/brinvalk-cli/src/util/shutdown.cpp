#include "util/shutdown.hpp"

#include <csignal>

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

ShutdownSignals::ShutdownSignals(const asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {
  boost::system::error_code ec;
  state_->set.add(SIGINT, ec);
  state_->listening = !ec;
  state_->set.add(SIGTERM, ec);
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
