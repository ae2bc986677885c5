#pragma once
// How exports show catalogue facts: "Error"/"Notice"/"Improvement",
// "Low"/"Medium"/"High", and a tab by its title.
#include <string_view>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::exports {

inline std::string_view kind_name(analysis::FilterKind kind) {
  switch (kind) {
    case analysis::FilterKind::Error: return "Error";
    case analysis::FilterKind::Notice: return "Notice";
    case analysis::FilterKind::Improvement: return "Improvement";
  }
  return "";
}

inline std::string_view priority_name(analysis::FilterPriority priority) {
  switch (priority) {
    case analysis::FilterPriority::Low: return "Low";
    case analysis::FilterPriority::Medium: return "Medium";
    case analysis::FilterPriority::High: return "High";
  }
  return "";
}

// The catalogue keeps its own copy of the tab enumeration, in the same order.
inline std::string_view tab_title(analysis::TabId tab) { return core::tab_label(static_cast<core::TabId>(tab)); }

}  // namespace brinvalk::exports
