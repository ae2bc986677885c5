#pragma once
// The viewport a rendered page emulates: an explicit one, else a phone or a
// desktop screen.
#include <cstdint>
#include <optional>

namespace brinvalk::service::renderer {

struct Viewport {
  double device_scale_factor = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool mobile = false;
  bool has_touch = false;
  bool operator==(const Viewport&) const = default;
};

// Explicit wins; else 412×915 at 2.625 with touch, or 1366×768 at 1.0.
Viewport viewport_for_options(const std::optional<Viewport>& explicit_viewport, bool mobile_device);

}  // namespace brinvalk::service::renderer
