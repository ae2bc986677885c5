/*
 * Turns an UpdateError into its text label by using the error's numeric value as an index, so
 * labels and enumerators must keep the same order.
 */
#include "brinvalk/updater/error.hpp"

#include <array>

namespace brinvalk::updater {

std::string_view reason_label(UpdateError error) {
  static constexpr std::array<std::string_view, 6> kLabels{"network",  "signature", "invalid_feed",
                                                           "no_build", "checksum",  "download_from_site"};
  return kLabels[static_cast<std::size_t>(error)];
}

}  // namespace brinvalk::updater
