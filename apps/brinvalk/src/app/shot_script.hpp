#pragma once
// The grammar of a screenshot script: steps split at ";", a key and a value
// split at the first "=", unsigned numbers and number lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::desktop::app {

inline constexpr std::string_view kDefaultScript = "wait=1200;shot=shot;quit";

struct ScriptStep {
  std::string key;
  std::string value;
  bool operator==(const ScriptStep&) const = default;
};

std::vector<ScriptStep> parse_script(std::string_view script);
// An unsigned 64-bit decimal with an optional leading "+"; else none.
std::optional<std::uint64_t> step_number(std::string_view value);
std::uint64_t step_number_or(std::string_view value, std::uint64_t fallback);
// Comma-separated decimal numbers; parts that do not read are skipped.
std::vector<double> step_number_list(std::string_view value);

}  // namespace brinvalk::desktop::app
