#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::service::queries {

// The key of a tab code ("internal" … "logs"); codes above 29 give "internal".
std::string_view tab_key(std::uint8_t code);

// "plugin.<plugin>.<finding>": a finding a plugin declares, outside the catalogue.
bool is_plugin_finding(std::string_view id);
// A filter that lists the findings of an issue: a catalogue issue or a
// plugin's finding (plain filters are views, whether columns or rows select them).
bool is_issue_filter(std::string_view id);
// The tab of a filter id that the pages table knows: a catalogue filter,
// "<tab>.all" or an overview filter of a tab; none for any other id (a
// plugin's findings have no tab of their own).
std::optional<core::TabId> filter_tab(std::string_view id);

}  // namespace brinvalk::service::queries
