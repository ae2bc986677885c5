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

// The values of the staging steps that screens carry out, read the same way
// for every screen. Bad numbers fall back rather than fail a script.
bool filter_bar_shown(std::string_view value);             // "filters": all but "0"
std::uint8_t detail_tab_choice(std::string_view value);     // "dtab": 0 to 9
std::uint64_t mcp_client_choice(std::string_view value);    // "mcpclient": 0 to 8
std::vector<std::string> log_import_paths(std::string_view value);  // "logsimport": at ",", trimmed, empties kept
std::uint8_t bot_hits_view_choice(std::string_view value);   // "logs": 1 to 8 by name, else 0 (all)
std::uint8_t imported_filter_choice(std::string_view value);  // "imported": 0 all, 1 matched, 2 not in crawl
std::uint8_t broken_filter_choice(std::string_view value);    // "broken": 1 to 5 by name, else 0 (all)

// "dl": the name before the first ":" and the argument after it.
struct DownloadDirective {
  std::string_view name;
  std::string_view argument;
};
DownloadDirective download_directive(std::string_view value);
std::optional<std::uint8_t> download_preset(std::string_view argument);  // one of the four presets, else none
float download_scroll(std::string_view argument);                         // 0 (the top) when not a number

}  // namespace brinvalk::desktop::app
