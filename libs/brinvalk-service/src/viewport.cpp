/*
 * Picks the page viewport: an explicit one wins over the mobile flag, which otherwise chooses
 * between two fixed presets.
 */
#include "brinvalk/service/viewport.hpp"

namespace brinvalk::service::renderer {

Viewport viewport_for_options(const std::optional<Viewport>& explicit_viewport, bool mobile_device) {
  if (explicit_viewport) return *explicit_viewport;
  if (mobile_device) return {2.625, 412, 915, true, true};
  return {1.0, 1366, 768, false, false};
}

}  // namespace brinvalk::service::renderer
