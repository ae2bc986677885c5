/*
 * Gives a tab its display text by using the TabId value as an index into a fixed table. The labels
 * must therefore stay in the order of the enum, and the value passed must be below kTabCount.
 */
#include "brinvalk/core/tab_id.hpp"

namespace brinvalk::core {

std::string_view tab_label(TabId tab) {
  static constexpr std::string_view labels[kTabCount] = {
      "Internal",         "External",      "Security",     "HTTP status", "URL",           "Titles",
      "Meta description", "Meta keywords", "H1",           "H2",          "Content",       "Images",
      "Canonicals",       "Robots rules",  "Hreflang",     "JavaScript",  "Links",         "AMP",
      "Structured data",  "Social",        "Sitemaps",     "Mobile",      "Accessibility", "HTML structure",
      "Text finder",      "Extractors",    "Page scripts", "Performance", "AI readiness",  "Bot hits",
  };
  return labels[static_cast<std::size_t>(tab)];
}

}  // namespace brinvalk::core
