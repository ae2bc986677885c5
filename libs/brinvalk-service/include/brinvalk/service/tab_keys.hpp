#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::service::queries {

// The key of a tab code ("internal" … "logs"); codes above 29 give "internal".
std::string_view tab_key(std::uint8_t code);

using analysis::is_issue_filter;
using analysis::is_plugin_finding;
// The tab of a filter id that the pages table knows: a catalogue filter,
// "<tab>.all" or an overview filter of a tab, and the internal tab for an
// overview filter of no tab; none for any other id (a plugin's findings
// have no tab of their own).
std::optional<core::TabId> filter_tab(std::string_view id);
// An overview filter whose prefix names no tab (indexability.*): the pages
// table applies it whatever the tab, so it goes with any.
bool is_tabless_filter(std::string_view id);

}  // namespace brinvalk::service::queries
