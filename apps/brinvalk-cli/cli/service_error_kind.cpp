/*
 * Turns a numeric service error code into its fixed label by table lookup, giving nullopt for a
 * code past the end.
 */
#include "cli/service_error_kind.hpp"

#include <array>

namespace brinvalk::cli {

std::optional<std::string_view> service_error_kind_label(std::uint8_t code) {
  // A label's position is its code, so 3 gives "Io"; reordering would relabel existing codes.
  static constexpr std::array<std::string_view, kServiceErrorKindCount> kLabels{
      "NotFound", "InvalidInput", "Conflict", "Io", "Storage", "Network", "Config", "Render", "Plugin", "Internal"};
  if (code >= kLabels.size()) return std::nullopt;
  return kLabels[code];
}

}  // namespace brinvalk::cli
