/*
 * Defines the install marker's JSON form once, so that write_marker and read_marker use the same
 * keys.
 */
#include "brinvalk/render/chromium/marker.hpp"

BRINVALK_JSON_DESCRIBE(brinvalk::render::InstallMarker) {
  using T = brinvalk::render::InstallMarker;
  namespace json = brinvalk::core::json;
  // These strings are the keys in markers already on disk, so renaming one affects reading
  // existing installs as well as writing new ones.
  return json::record<T>("InstallMarker", {json::field<&T::version>("version"), json::field<&T::platform>("platform"),
                                           json::field<&T::sha256>("sha256"), json::field<&T::size>("size")});
}

namespace brinvalk::render::chromium {

core::json::Result<std::string> write_marker(const InstallMarker& marker) { return core::json::to_pretty(marker); }

core::json::Result<InstallMarker> read_marker(std::string_view text) { return core::json::from_text<InstallMarker>(text); }

}  // namespace brinvalk::render::chromium
