#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the long commands. Once a command listens,
// neither signal ends the process by itself: the command decides.
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace brinvalk::cli::util {

class ShutdownSignals {
 public:
  // Listens for both signals from now on (SIGINT alone when SIGTERM cannot
  // be listened for); signals that come while nobody waits are kept.
  explicit ShutdownSignals(const boost::asio::any_io_executor& executor);
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  // True at the next signal (and at once when listening failed); false when
  // cancelled.
  boost::asio::awaitable<bool> wait();
  // Stops a pending wait.
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A one-off wait for the next Ctrl-C or SIGTERM.
boost::asio::awaitable<void> wait_for_shutdown();

}  // namespace brinvalk::cli::util
