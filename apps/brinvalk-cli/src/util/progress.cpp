#include "util/progress.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

#include "util/output.hpp"

namespace brinvalk::cli {

namespace {
constexpr std::string_view kEraseLine = "\r\x1b[2K";
}

Progress::Progress(bool enabled)
    : Progress(enabled, ::isatty(STDERR_FILENO) == 1, [](std::string_view t) { write_stderr(t); },
               [] { return Clock::now(); }) {}

Progress::Progress(bool enabled, bool tty, Sink sink, Now now)
    : enabled_(enabled), tty_(tty), sink_(std::move(sink)), now_(std::move(now)) {}

Progress::~Progress() { clear_line(); }

void Progress::update(std::string_view text) {
  if (!enabled_) return;
  std::lock_guard lock(stderr_lock());
  if (tty_) {
    std::string out(kEraseLine);
    out += text;
    sink_(out);
    line_shown_ = true;
    return;
  }
  auto now = now_();
  if (last_print_ && (now < *last_print_ || now - *last_print_ < std::chrono::seconds(2))) return;
  std::string out(text);
  out += '\n';
  sink_(out);
  last_print_ = now;
}

void Progress::print_line(std::string_view text) {
  if (!enabled_) return;
  std::lock_guard lock(stderr_lock());
  clear_line();
  std::string out(text);
  out += '\n';
  sink_(out);
  last_print_ = now_();
}

void Progress::clear_line() {
  if (!tty_ || !line_shown_) return;
  std::lock_guard lock(stderr_lock());
  sink_(kEraseLine);
  line_shown_ = false;
}

}  // namespace brinvalk::cli
