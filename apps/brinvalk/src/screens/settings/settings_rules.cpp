#include "screens/settings/settings_rules.hpp"

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>

#include "ui/text_lists.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {
constexpr std::array<std::string_view, kSectionCount> kNames{
    "appearance", "rendering", "mcp server", "cli", "background service", "data & storage", "crawl defaults",
    "about and updates"};

}  // namespace

std::string_view section_name(Section section) { return kNames[static_cast<std::size_t>(section)]; }

std::optional<Section> section_by_name(std::string_view name) {
  // Unicode lower case, as a typed or scripted name may hold any letters.
  const auto lowered = QString::fromUtf8(name.data(), int(name.size())).toLower().toStdString();
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i].starts_with(lowered)) return static_cast<Section>(i);
  return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  auto t = ui::trim_white_space(text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string expand_home(std::string_view path, const char* home) {
  // Without a home "~/data" stays as typed rather than becoming "/data".
  if (home == nullptr || *home == '\0') return std::string(path);
  if (path == "~") return home;
  if (path.starts_with("~/")) return home + std::string(path.substr(1));
  return std::string(path);
}

std::vector<std::string> collapsed_lines(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), kCollapsedNoteLines))};
}

std::vector<mcp::ClientSnippet> mcp_clients_of_kind(const std::vector<mcp::ClientSnippet>& entries,
                                                    mcp::ClientFamily kind) {
  std::vector<mcp::ClientSnippet> out;
  for (const auto& e : entries)
    if (e.family == kind) out.push_back(e);
  return out;
}

std::string_view theme_template() {
  static constexpr std::string_view kTemplate = R"({
  "name": "My Brinvalk theme",
  "author": "you",
  "themes": [
    {
      "name": "My Dark",
      "mode": "dark",
      "colors": {
        "background": "#0c1d21",
        "foreground": "#e9f1ef",
        "border": "#21434b",
        "primary.background": "#ffc857",
        "primary.foreground": "#0e3b43",
        "muted.background": "#112a30",
        "muted.foreground": "#a3bab9",
        "accent.background": "#173640",
        "accent.foreground": "#e9f1ef",
        "sidebar.background": "#08161a",
        "success.background": "#4ade9b",
        "warning.background": "#ff9a52",
        "danger.background": "#ff7385"
      }
    }
  ]
}
)";
  return kTemplate;
}

}  // namespace brinvalk::desktop::screens::settings
