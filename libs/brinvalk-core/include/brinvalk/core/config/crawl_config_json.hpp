/*
 * Gives the crawl settings their JSON vocabulary: words for enumerators and login alternatives,
 * the key that holds each tagged choice, and a registration for each record up to CrawlConfig.
 * Words are matched by position, so their order has to follow the declarations in
 * crawl_config.hpp.
 */
#pragma once
// JSON form of the crawl configuration and its nested records: every key
// always written; on reading, a missing key takes the default configuration's value.
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::core::json {
template <>
struct TaggedInfo<AuthConfig> {
  static constexpr std::string_view name = "AuthConfig";
  static constexpr std::string_view tag = "type";
  // One word for each alternative of the variant, in its order; a third kind of login would need a
  // third word here.
  static constexpr std::string_view words[] = {"http", "cookies"};
};
template <>
struct TaggedInfo<ExtractorKind> {
  static constexpr std::string_view name = "ExtractorKind";
  static constexpr std::string_view tag = "kind";
  // Indexed by the enumerator's value: CssPath is 1 and gives "css_path".
  static constexpr std::string_view words[] = {"x_path", "css_path", "regex"};
};
}  // namespace brinvalk::core::json

BRINVALK_JSON_ENUM(brinvalk::core::CrawlMode, "CrawlMode", "site", "list")
BRINVALK_JSON_ENUM(brinvalk::core::RobotsMode, "RobotsMode", "respect", "ignore", "ignore_but_report")
BRINVALK_JSON_ENUM(brinvalk::core::CookieMode, "CookieMode", "session", "persistent", "none")
BRINVALK_JSON_ENUM(brinvalk::core::RenderMode, "RenderMode", "text_only", "java_script")
BRINVALK_JSON_ENUM(brinvalk::core::PerformanceProfile, "PerformanceProfile", "desktop", "mobile")
BRINVALK_JSON_RECORD(brinvalk::core::Thresholds)
BRINVALK_JSON_RECORD(brinvalk::core::UrlRewrite)
BRINVALK_JSON_RECORD(brinvalk::core::HttpAuth)
BRINVALK_JSON_RECORD(brinvalk::core::CookieAuth)
BRINVALK_JSON_TAGGED(brinvalk::core::AuthConfig)
BRINVALK_JSON_TAGGED(brinvalk::core::ExtractorKind)
BRINVALK_JSON_RECORD(brinvalk::core::CustomSearch)
BRINVALK_JSON_RECORD(brinvalk::core::CustomExtractor)
BRINVALK_JSON_RECORD(brinvalk::core::CustomScript)
BRINVALK_JSON_RECORD(brinvalk::core::CrawlConfig)
