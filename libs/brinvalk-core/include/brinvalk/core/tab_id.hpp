#pragma once
// The 30 tabs of a crawl: the tab of a filter, finding or export. Written in
// JSON as its fixed lower-case word.
#include <cstdint>
#include <string_view>

#include "brinvalk/core/json/enums.hpp"

namespace brinvalk::core {

enum class TabId : std::uint8_t {
  Internal,
  External,
  Security,
  ResponseCodes,
  Url,
  PageTitles,
  MetaDescription,
  MetaKeywords,
  H1,
  H2,
  Content,
  Images,
  Canonicals,
  Directives,
  Hreflang,
  JavaScript,
  Links,
  Amp,
  StructuredData,
  Social,
  Sitemaps,
  Mobile,
  Accessibility,
  Validation,
  CustomSearch,
  CustomExtraction,
  CustomJs,
  Performance,
  Geo,
  Logs,  // bot hits
};

inline constexpr std::size_t kTabCount = 30;

// The label shown for the tab ("HTTP status", "Robots rules", …).
std::string_view tab_label(TabId tab);

}  // namespace brinvalk::core

BRINVALK_JSON_ENUM(brinvalk::core::TabId, "TabId", "internal", "external", "security", "response_codes", "url",
                   "page_titles", "meta_description", "meta_keywords", "h1", "h2", "content", "images", "canonicals",
                   "directives", "hreflang", "javascript", "links", "amp", "structured_data", "social", "sitemaps",
                   "mobile", "accessibility", "validation", "custom_search", "custom_extraction", "custom_js",
                   "performance", "geo", "logs")
