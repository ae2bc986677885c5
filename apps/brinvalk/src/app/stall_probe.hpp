#pragma once
// A measuring aid, off unless BRINVALK_STALL_PROBE is set: a 20 ms timer on
// the GUI thread notes how late each tick comes. Every stall over 250 ms (or
// over the variable's number of milliseconds, when it is one of 20 or more)
// is logged to stderr as it ends; the longest and the count over 250 ms at
// exit.
#include <QObject>
#include <QElapsedTimer>
#include <cstdint>

namespace brinvalk::desktop::app {

class StallProbe : public QObject {
 public:
  StallProbe(QObject* parent, std::int64_t log_over_ms);
  // The summary line, "[stalls] longest=N ms over250=M ticks=T".
  void report() const;

 private:
  QElapsedTimer clock_;
  std::int64_t log_over_ms_;
  std::int64_t last_ms_ = 0;
  std::int64_t longest_ms_ = 0;
  std::uint64_t over_ = 0;
  std::uint64_t ticks_ = 0;
};

// The probe when the environment asks for one, else null.
StallProbe* stall_probe_from_env(QObject* parent);

}  // namespace brinvalk::desktop::app
