#pragma once
// The monotonic clock the client paces and waits with; tests inject their own.
#include <chrono>
#include <memory>

namespace brinvalk::fetch {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleep_until(TimePoint t) = 0;
  void sleep_for(Duration d) { sleep_until(now() + d); }
};

// The process's steady clock with real sleeps.
std::shared_ptr<Clock> system_clock();

}  // namespace brinvalk::fetch
