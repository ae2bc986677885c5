#include "app/shot_script.hpp"

#include <charconv>

#include "ui/text_lists.hpp"

namespace brinvalk::desktop::app {

std::vector<ScriptStep> parse_script(std::string_view script) {
  std::vector<ScriptStep> steps;
  for (const auto& piece : ui::split_list(script, ";")) {
    const auto eq = piece.find('=');
    if (eq == std::string::npos) steps.push_back({piece, {}});
    else steps.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
  }
  return steps;
}

std::optional<std::uint64_t> step_number(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::uint64_t step_number_or(std::string_view value, std::uint64_t fallback) {
  return step_number(value).value_or(fallback);
}

std::vector<double> step_number_list(std::string_view value) {
  std::vector<double> out;
  for (;;) {
    const auto comma = value.find(',');
    auto part = value.substr(0, comma);
    double v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (!part.empty() && ec == std::errc() && end == part.data() + part.size()) out.push_back(v);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace brinvalk::desktop::app
