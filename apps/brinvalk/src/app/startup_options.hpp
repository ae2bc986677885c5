#pragma once
// What the environment decides at start-up, read without Qt: the backend
// choice, the main window's size and state, the start-up error kept for the
// window's notice.
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::desktop::app {

// BRINVALK_BACKEND is exactly "mock" in any ASCII case.
bool wants_demo_backend(const char* value);

struct SizeF {
  double width = 0;
  double height = 0;
  bool operator==(const SizeF&) const = default;
};

inline constexpr SizeF kDefaultShotSize{1480, 920};

// "1280x800": split at the first lower-case x, both sides decimal numbers as
// they stand; anything else gives the default.
SizeF parse_shot_size(std::optional<std::string_view> value);

struct WindowPlan {
  std::optional<SizeF> size;  // none: 80 % of the primary display (1480 x 920 without one)
  bool maximised = true;
};

// From the presence of BRINVALK_SCREENSHOT and BRINVALK_SHOT_MAXIMIZED and
// the text of BRINVALK_SHOT_SIZE.
WindowPlan plan_window(bool screenshot, bool shot_maximised, std::optional<std::string_view> shot_size);
WindowPlan plan_window_from_env();

// Set once by a failed service start; read by the window's first tick.
void remember_startup_error(std::string text);
std::optional<std::string> startup_error();

}  // namespace brinvalk::desktop::app
