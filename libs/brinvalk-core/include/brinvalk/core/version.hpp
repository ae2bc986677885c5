#pragma once
#include <string_view>

namespace brinvalk::core {
// The program version every component reports.
inline constexpr std::string_view kVersion = BRINVALK_VERSION;
inline constexpr std::string_view kProductName = "Brinvalk";
}  // namespace brinvalk::core
