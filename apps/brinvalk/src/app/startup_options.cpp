/*
 * Reads start-up choices from environment text and turns them into plain values. Parsing is strict
 * and falls back to a default as a whole, so a half-readable size is not used in part. The
 * start-up error is the one piece of shared state, and both functions that touch it take the same
 * lock.
 */
#include "app/startup_options.hpp"

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace brinvalk::desktop::app {
namespace {

std::optional<double> decimal(std::string_view s) {
  // "+5" is read as 5, while "+-5" keeps its plus and is therefore refused by from_chars.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::mutex error_mu;
std::optional<std::string> error_cell;

}  // namespace

bool wants_demo_backend(const char* value) {
  if (!value) return false;
  std::string_view v(value);
  // Keeps the index within the text in the loop below and rules out longer words such as "mocks".
  if (v.size() != 4) return false;
  constexpr std::string_view kMock = "mock";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMock[i]) return false;
  }
  return true;
}

SizeF parse_shot_size(std::optional<std::string_view> value) {
  if (!value) return kDefaultShotSize;
  const auto x = value->find('x');
  if (x == std::string_view::npos) return kDefaultShotSize;
  auto w = decimal(value->substr(0, x));
  auto h = decimal(value->substr(x + 1));
  // One bad side discards both: "1280x" has an empty height and gives the default size.
  if (!w || !h) return kDefaultShotSize;
  return {*w, *h};
}

WindowPlan plan_window(bool screenshot, bool shot_maximised, std::optional<std::string_view> shot_size) {
  if (!screenshot || shot_maximised) return {std::nullopt, true};
  return {parse_shot_size(shot_size), false};
}

WindowPlan plan_window_from_env() {
  const char* size = std::getenv("BRINVALK_SHOT_SIZE");
  // For these two variables only presence counts, so even an empty value or "0" switches them on.
  return plan_window(std::getenv("BRINVALK_SCREENSHOT") != nullptr, std::getenv("BRINVALK_SHOT_MAXIMIZED") != nullptr,
                     size ? std::optional<std::string_view>(size) : std::nullopt);
}

void remember_startup_error(std::string text) {
  std::lock_guard lock(error_mu);
  // The first error stays; later ones are dropped.
  if (!error_cell) error_cell = std::move(text);
}

std::optional<std::string> startup_error() {
  std::lock_guard lock(error_mu);
  // Hands out a copy made under the lock and leaves the stored text in place for further calls.
  return error_cell;
}

}  // namespace brinvalk::desktop::app
