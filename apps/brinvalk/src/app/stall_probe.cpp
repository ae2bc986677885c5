/*
 * Measures how long the event loop of the thread it lives in was held up, by comparing the time
 * between timer ticks with the interval asked for. The timer callback updates all the counters,
 * and report prints the totals on request. The factory reads the environment and creates a probe
 * only when asked, owned by the given parent.
 */
#include "app/stall_probe.hpp"

#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>

namespace brinvalk::desktop::app {
namespace {
constexpr int kTickMs = 20;
constexpr std::int64_t kLongMs = 250;
}  // namespace

StallProbe::StallProbe(QObject* parent, std::int64_t log_over_ms) : QObject(parent), log_over_ms_(log_over_ms) {
  clock_.start();
  auto* timer = new QTimer(this);
  timer->setTimerType(Qt::PreciseTimer);
  connect(timer, &QTimer::timeout, this, [this] {
    const std::int64_t now = clock_.elapsed();
    // Ticks at 100 and 400 ms are 300 apart, so the second is 280 late. Lateness is counted from
    // the previous real tick, so one stall is not counted again on later ticks.
    const std::int64_t late = now - last_ms_ - kTickMs;
    last_ms_ = now;
    ++ticks_;
    if (late > longest_ms_) longest_ms_ = late;
    // The count keeps its fixed limit of 250 ms even when the logging limit is another.
    if (late > kLongMs) ++over_;
    // The monotonic clock's time at the stall's end, as perf stamps its
    // samples (the clock's reference is its start).
    if (late > log_over_ms_)
      std::cerr << "[stall] " << late << " ms at " << now << " ms (monotonic " << clock_.msecsSinceReference() + now
                << " ms)\n";
  });
  timer->start(kTickMs);
}

void StallProbe::report() const {
  std::cerr << "[stalls] longest=" << longest_ms_ << " ms over250=" << over_ << " ticks=" << ticks_ << '\n';
}

StallProbe* stall_probe_from_env(QObject* parent) {
  const char* on = std::getenv("BRINVALK_STALL_PROBE");
  if (!on || !*on) return nullptr;
  std::int64_t log_over = kLongMs;
  const std::string_view text(on);
  std::int64_t asked = 0;
  // "100" logs stalls over 100 ms; a text such as "1" or "yes" still turns the probe on, with the
  // default limit.
  if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), asked);
      ec == std::errc() && end == text.data() + text.size() && asked >= kTickMs)
    log_over = asked;
  return new StallProbe(parent, log_over);
}

}  // namespace brinvalk::desktop::app
