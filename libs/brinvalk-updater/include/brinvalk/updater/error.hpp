#pragma once
// Why an update check failed: six kinds, each with the reason label the
// status carries and the desktop program translates.
#include <cstdint>
#include <string_view>

namespace brinvalk::updater {

enum class UpdateError : std::uint8_t { Network, Signature, InvalidFeed, NoBuild, Checksum, Io };

// "network", "signature", "invalid_feed", "no_build", "checksum",
// "download_from_site".
std::string_view reason_label(UpdateError error);

}  // namespace brinvalk::updater
