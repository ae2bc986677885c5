/*
 * Maps between tab codes, their words and the tab a filter id belongs to. A filter id reads "<tab
 * word>.<rest>", and its prefix is compared with what tab_key gives for each code.
 */
#include "brinvalk/service/tab_keys.hpp"

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/store/read/overview.hpp"

namespace brinvalk::service::queries {

std::string_view tab_key(std::uint8_t code) {
  // An out-of-range code takes the word of tab 0 instead of casting to a value outside the enum.
  if (code >= core::kTabCount) code = 0;
  return core::json::enum_word(static_cast<core::TabId>(code));
}

std::optional<core::TabId> filter_tab(std::string_view id) {
  if (const auto* def = analysis::find_filter(id)) return def->tab;
  auto dot = id.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (id.substr(dot) != ".all" && !store::read::find_overview_filter(id)) return std::nullopt;
  const auto prefix = id.substr(0, dot);
  for (std::uint8_t code = 0; code < core::kTabCount; ++code)
    if (tab_key(code) == prefix) return static_cast<core::TabId>(code);
  // Reached when no tab word equals the prefix; an "x.all" id unknown to the overview still ends
  // as nullopt.
  if (is_tabless_filter(id)) return core::TabId::Internal;
  return std::nullopt;
}

bool is_tabless_filter(std::string_view id) {
  if (!store::read::find_overview_filter(id)) return false;
  const auto prefix = id.substr(0, id.find('.'));
  for (std::uint8_t code = 0; code < core::kTabCount; ++code)
    if (tab_key(code) == prefix) return false;
  return true;
}

}  // namespace brinvalk::service::queries
