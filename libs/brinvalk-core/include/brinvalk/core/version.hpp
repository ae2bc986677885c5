#pragma once
#include <string_view>

namespace brinvalk::core {
// The program version every component reports (--version, doctor, the user
// agents, MCP): the project version of the top CMakeLists.txt.
extern const std::string_view kVersion;
inline constexpr std::string_view kProductName = "Brinvalk";
}  // namespace brinvalk::core
