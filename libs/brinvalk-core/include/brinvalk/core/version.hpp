#pragma once
#include <string_view>

namespace brinvalk::core {
// The product version every component reports (doctor, the user agents, MCP,
// the updater): the project version of the top CMakeLists.txt. The command
// line's --version has a number of its own (cli::kCliVersion).
extern const std::string_view kVersion;
inline constexpr std::string_view kProductName = "Brinvalk";
}  // namespace brinvalk::core
