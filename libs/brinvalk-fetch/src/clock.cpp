/*
 * Supplies one clock shared by its callers: it reads the monotonic steady clock and blocks the
 * calling thread to sleep.
 */
#include "brinvalk/fetch/clock.hpp"

#include <thread>

namespace brinvalk::fetch {
namespace {
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_until(TimePoint t) override { std::this_thread::sleep_until(t); }
};
}  // namespace

std::shared_ptr<Clock> system_clock() {
  static auto clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace brinvalk::fetch
