#pragma once
// The progress reporter of long commands on stderr. On a terminal it keeps
// one live line rewritten in place; elsewhere it writes whole lines, at most
// one progress line every 2 seconds. Off with --quiet.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::cli {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view)>;
  using Now = std::function<Clock::time_point()>;

  // The terminal test looks at stderr.
  explicit Progress(bool enabled);
  // For tests: where the text goes and what time it is.
  Progress(bool enabled, bool tty, Sink sink, Now now);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Erases a live line.
  ~Progress();

  bool enabled() const { return enabled_; }

  // Shows the text as the current progress state.
  void update(std::string_view text);
  // A message line of its own (the live line erased first). In line mode
  // the next progress line waits 2 seconds after it, as after a progress line.
  void print_line(std::string_view text);
  // Erases the live line, if one is shown.
  void clear_line();

 private:
  bool enabled_;
  bool tty_;
  bool line_shown_ = false;
  std::optional<Clock::time_point> last_print_;
  Sink sink_;
  Now now_;
};

}  // namespace brinvalk::cli
