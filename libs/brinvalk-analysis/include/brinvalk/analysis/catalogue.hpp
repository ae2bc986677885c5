#pragma once
// The issue catalogue: every filter and finding the system reports, in
// catalogue order. Listings walk it from first to last; everything else looks
// entries up by id.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::analysis {

using core::TabId;
// The tab's word, which begins the id of every entry of that tab.
std::string_view tab_name(TabId tab);

enum class FilterKind : std::uint8_t { Error, Notice, Improvement };
enum class FilterPriority : std::uint8_t { Low, Medium, High };

std::string_view kind_text(FilterKind kind);              // "error", "notice", "improvement"
std::string_view priority_text(FilterPriority priority);  // "low", "medium", "high"
// "error"/"issue", "notice"/"warning", "improvement"/"opportunity", any ASCII case.
std::optional<FilterKind> kind_from_text(std::string_view text);

struct FilterDef {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::string_view fix;  // empty exactly for plain filters
  TabId tab;
  FilterKind kind;
  FilterPriority priority;
  bool is_issue;
};

// All 276 entries in catalogue order.
std::span<const FilterDef> catalogue();

// The entry whose id equals `id` exactly (case-sensitive, untrimmed).
const FilterDef* find_filter(std::string_view id);

// "plugin.<plugin>.<finding>": a finding a plugin declares, outside the catalogue.
bool is_plugin_finding(std::string_view id);
// A filter that lists the findings of an issue: a catalogue issue or a
// plugin's finding (plain filters are views, whether columns or rows select them).
bool is_issue_filter(std::string_view id);

}  // namespace brinvalk::analysis
