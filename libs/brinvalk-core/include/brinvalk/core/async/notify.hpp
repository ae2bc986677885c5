#pragma once
// Wakes waiting tasks or threads. notify_one wakes one waiter, or leaves one
// permit for the next wait when nobody waits; notify_waiters wakes everyone
// waiting at that moment and leaves no permit. A ticket taken before checking
// a condition makes the following wait return at once when notify_waiters
// ran in between, so no wake-up is lost.
#include <chrono>
#include <cstdint>
#include <memory>

#include "brinvalk/core/async/detail/wait_state.hpp"

namespace brinvalk::core::async {

class Notify {
 public:
  struct Ticket {
    std::uint64_t generation = 0;
  };

  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();
  void notify_waiters();

  Ticket ticket() const;

  asio::awaitable<void> wait();
  asio::awaitable<void> wait(Ticket ticket);
  // False when the timeout passed first.
  asio::awaitable<bool> wait_for(Clock::duration timeout);
  asio::awaitable<bool> wait_for(Ticket ticket, Clock::duration timeout);

  void blocking_wait();
  bool blocking_wait_for(Clock::duration timeout);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brinvalk::core::async
