/*
 * Produces text for terminal output: a multi-line text becomes indented lines, and a crawl state
 * index becomes its name.
 */
#include "cli/text_forms.hpp"

#include <array>

namespace brinvalk::cli {

std::vector<std::string> indented_block(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a '\r' directly before a found '\n' is dropped; one at the end of an unterminated last
    // line stays.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back("       " + std::string(line));
    if (end == std::string_view::npos) break;
    // Skips the line feed too, so "a\n" leaves nothing and gives one line, while "a\n\nb" gives
    // three.
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string_view> crawl_state_name(std::uint8_t index) {
  static constexpr std::array<std::string_view, 6> kNames{"Idle",      "Running",  "Paused",
                                                          "Analysing", "Finished", "Failed"};
  if (index >= kNames.size()) return std::nullopt;
  return kNames[index];
}

}  // namespace brinvalk::cli
