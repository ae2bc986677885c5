/*
 * Turns the text of a screenshot script into key and value steps, and reads the values those steps
 * carry. Numbers go through step_number, which accepts a whole text or nothing, and the choice
 * readers built on it clamp, fall back or refuse. Named choices are looked up in fixed tables
 * whose order sets the number returned. The functions keep no state, so they can be called in any
 * order.
 */
#include "app/shot_script.hpp"

#include <algorithm>
#include <charconv>

#include "ui/text_lists.hpp"

namespace brinvalk::desktop::app {

std::vector<ScriptStep> parse_script(std::string_view script) {
  std::vector<ScriptStep> steps;
  for (const auto& piece : ui::split_list(script, ";")) {
    // Only the first "=" splits, so "shot=a=b" gives the key "shot" and the value "a=b". A piece
    // without one, such as "quit", becomes a key with an empty value, the same step that "quit="
    // gives.
    const auto eq = piece.find('=');
    if (eq == std::string::npos) steps.push_back({piece, {}});
    else steps.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
  }
  return steps;
}

std::optional<std::uint64_t> step_number(std::string_view value) {
  // from_chars takes no "+", so one is dropped here: "+5" reads as 5, while "+" alone and "++5"
  // give none.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The end check refuses trailing text such as "12a"; ec reports a minus sign, a non-digit start
  // or a number beyond 64 bits.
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
    // from_chars takes no "+"; a number written with one is still a number.
    if (part.size() > 1 && part.front() == '+' && part[1] != '-' && part[1] != '+') part.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // Unreadable parts leave no gap, so later numbers move up: "1,,x,3" gives two entries, 1 and
    // 3.
    if (!part.empty() && ec == std::errc() && end == part.data() + part.size()) out.push_back(v);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

bool filter_bar_shown(std::string_view value) { return value != "0"; }

std::uint8_t detail_tab_choice(std::string_view value) {
  // The limit is applied before the narrowing cast: 300 becomes 9, where a bare cast to eight bits
  // would give 44.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(step_number_or(value, 0), 9));
}

std::uint64_t mcp_client_choice(std::string_view value) { return std::min<std::uint64_t>(step_number_or(value, 0), 8); }

std::vector<std::string> log_import_paths(std::string_view value) { return ui::split_commas_keep_empty(value); }

std::uint8_t bot_hits_view_choice(std::string_view value) {
  static constexpr std::string_view kViews[] = {"ai",        "search",    "not_in_crawl",      "never_hit",
                                                "bot_error", "bot_redirect", "hit_not_indexable", "hit_despite_robots"};
  // The result is the table position plus one, since 0 means no match: "search" gives 2.
  // Reordering the table changes the numbers callers get.
  for (std::size_t i = 0; i < std::size(kViews); ++i)
    if (value == kViews[i]) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

std::uint8_t broken_filter_choice(std::string_view value) {
  static constexpr std::string_view kFilters[] = {"internal", "external", "client_error", "server_error",
                                                  "no_response"};
  for (std::size_t i = 0; i < std::size(kFilters); ++i)
    if (value == kFilters[i]) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

std::uint8_t imported_filter_choice(std::string_view value) {
  if (value == "matched") return 1;
  if (value == "not_in_crawl") return 2;
  return 0;
}

DownloadDirective download_directive(std::string_view value) {
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return {value, {}};
  // Both parts are views into the caller's text, which must outlive the result. Later colons stay
  // in the argument.
  return {value.substr(0, colon), value.substr(colon + 1)};
}

std::optional<std::uint8_t> download_preset(std::string_view argument) {
  auto n = step_number(argument);
  // A number above 3 is refused here, not clamped as in detail_tab_choice.
  if (!n || *n > 3) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

float download_scroll(std::string_view argument) {
  float v = 0;
  auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), v);
  if (argument.empty() || ec != std::errc() || end != argument.data() + argument.size()) return 0;
  return v;
}

}  // namespace brinvalk::desktop::app
