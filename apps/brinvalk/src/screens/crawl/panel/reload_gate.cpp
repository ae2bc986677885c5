/*
 * Turns reload requests, answers and timer ends into steps for the caller to carry out; requests
 * that arrive meanwhile merge into one owed reload.
 */
#include "screens/crawl/panel/reload_gate.hpp"

namespace brinvalk::desktop::screens::crawl {

using Kind = ReloadGate::Step::Kind;

ReloadGate::Step ReloadGate::request(Clock::time_point now, bool paced) {
  if (in_flight_ || waiting_) {
    owed_ = true;
    return {};
  }
  if (paced && last_start_ && now - *last_start_ < gap_) {
    owed_ = true;
    waiting_ = true;
    // With a 1 s gap and a start 300 ms ago, the delay is 700 ms.
    return {Kind::Wait, gap_ - (now - *last_start_)};
  }
  owed_ = false;
  in_flight_ = true;
  last_start_ = now;
  return {Kind::Start, {}};
}

ReloadGate::Step ReloadGate::finished(Clock::time_point now, bool paced) {
  in_flight_ = false;
  return waiting_ ? Step{} : run_owed(now, paced);
}

ReloadGate::Step ReloadGate::timer_fired(Clock::time_point now, bool paced) {
  waiting_ = false;
  return in_flight_ ? Step{} : run_owed(now, paced);
}

ReloadGate::Step ReloadGate::run_owed(Clock::time_point now, bool paced) {
  if (!owed_) return {};
  // Cleared first; request() sets it again if the reload must still wait.
  owed_ = false;
  return request(now, paced);
}

}  // namespace brinvalk::desktop::screens::crawl
