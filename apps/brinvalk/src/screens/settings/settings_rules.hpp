#pragma once
// The settings screen's rules that need no display: which section a name
// opens, the MCP port field, the data folder's home expansion and the
// custom theme template.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/mcp/snippets.hpp"
#include "i18n/languages.hpp"
#include "labels/list_choices.hpp"

namespace brinvalk::desktop::screens::settings {

inline constexpr int kSectionCount = 8;
// "appearance", "rendering", "mcp server", "cli", "background service",
// "data & storage", "crawl defaults", "about and updates".
std::string_view section_name(Section section);
// The first section whose name starts with the lower-cased `name` ("" opens
// appearance, "c" the CLI); none when nothing matches.
std::optional<Section> section_by_name(std::string_view name);

// The port field: white space around, an optional "+", digits, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// A leading "~/" (or a lone "~") becomes HOME; other tildes stay as typed.
std::string expand_home(std::string_view path, const char* home);

// The language choice of a stored code (0, the system's, when none matches;
// "_" reads as "-", ASCII case ignored).
std::size_t language_choice_index(const std::optional<std::string>& stored,
                                  const std::vector<i18n::LanguageEntry>& languages);
// A snippet as shown while the token is hidden: every token as "<token>".
std::string mask_token(const std::string& text, const std::string& token);

// The lines shown while the release notes are collapsed: the first four.
inline constexpr std::size_t kCollapsedNoteLines = 4;
std::vector<std::string> collapsed_lines(const std::vector<std::string>& lines);

// The client set-up entries of one client tab, in the backend's order.
std::vector<mcp::ClientSnippet> mcp_clients_of_kind(const std::vector<mcp::ClientSnippet>& entries,
                                                    mcp::ClientFamily kind);

// "Save a template theme…": a dark theme file of 654 bytes.
std::string_view theme_template();

}  // namespace brinvalk::desktop::screens::settings
