#pragma once
// A door a test's server waits at until the test opens it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brinvalk::crawler::test {

// Held until released, or (so that a fault fails the test, not hangs it)
// for a minute.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
  }
};

}  // namespace brinvalk::crawler::test
