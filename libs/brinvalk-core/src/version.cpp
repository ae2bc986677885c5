#include "brinvalk/core/version.hpp"

namespace brinvalk::core {
// Only this file sees the number, so a new version rebuilds one file.
extern const std::string_view kVersion = BRINVALK_VERSION;
}  // namespace brinvalk::core
