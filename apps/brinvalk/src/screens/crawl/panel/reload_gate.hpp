#pragma once
// When the overview reload may run: one in flight and at most one owed, and
// while a crawl runs no more often than once per gap. The caller passes the
// time, so the rule is tested without waiting.
#include <chrono>
#include <cstdint>
#include <optional>

namespace brinvalk::desktop::screens::crawl {

class ReloadGate {
 public:
  using Clock = std::chrono::steady_clock;

  struct Step {
    enum class Kind : std::uint8_t { Nothing, Start, Wait };
    Kind kind = Kind::Nothing;
    Clock::duration delay{};  // for Wait: call `timer_fired` after it
  };

  explicit ReloadGate(Clock::duration gap = std::chrono::seconds(1)) : gap_(gap) {}

  // A reload is wanted. `paced` while a crawl runs.
  Step request(Clock::time_point now, bool paced);
  // The reload in flight has answered.
  Step finished(Clock::time_point now, bool paced);
  // The wait a `Wait` step asked for is over.
  Step timer_fired(Clock::time_point now, bool paced);

  bool in_flight() const { return in_flight_; }
  bool owed() const { return owed_; }

 private:
  Step run_owed(Clock::time_point now, bool paced);

  Clock::duration gap_;
  std::optional<Clock::time_point> last_start_;
  bool in_flight_ = false;
  bool owed_ = false;
  bool waiting_ = false;  // a timer is armed for the owed reload
};

}  // namespace brinvalk::desktop::screens::crawl
