/*
 * Holds a crawl's configuration as one plain value: CrawlConfig nests the threshold, rewrite,
 * login, search, extractor and script records, and its defaulted equality reaches down through
 * them. The lower part ties these types to JSON, where enumerators and variant alternatives match
 * their words by position, so both orders must change together. New crawls and missing keys start
 * from default_crawl_config(), not from a bare CrawlConfig{}.
 */
#pragma once
// The settings of one crawl and the records nested in it, with their defaults
// and JSON forms (profiles, the crawl file's stored copy, schedules).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brinvalk/core/config/start_urls.hpp"
#include "brinvalk/core/json/enums.hpp"

namespace brinvalk::core {

// An enumerator's value is its place in the matching BRINVALK_JSON_ENUM word list below:
// IgnoreButReport is 2 and pairs with the third word, "ignore_but_report". An enumerator inserted
// in the middle without its word at the same place would shift the later pairs.
enum class CrawlMode : std::uint8_t { Site, List };
enum class RobotsMode : std::uint8_t { Respect, Ignore, IgnoreButReport };
enum class CookieMode : std::uint8_t { Session, Persistent, None };
enum class RenderMode : std::uint8_t { TextOnly, JavaScript };
enum class PerformanceProfile : std::uint8_t { Desktop, Mobile };

using StringPair = std::pair<std::string, std::string>;

// Units differ from member to member and stand in the name: chars, px, bytes, kb, ms, words, days.
// The struct does not order a minimum against its maximum (25 and 65 characters for titles), so
// code that edits one must keep the pair consistent.
struct Thresholds {
  std::size_t title_max_chars = 65;
  std::size_t title_min_chars = 25;
  std::uint32_t title_max_px = 600;
  std::uint32_t title_min_px = 220;
  std::size_t desc_max_chars = 160;
  std::size_t desc_min_chars = 60;
  std::uint32_t desc_max_px = 920;
  std::uint32_t desc_min_px = 340;
  std::size_t h1_max_chars = 65;
  std::size_t h2_max_chars = 90;
  std::size_t url_max_chars = 100;
  std::size_t alt_max_chars = 125;
  // 153600 is 150 × 1024, counted in bytes, while page_weight_kb below counts in kilobytes;
  // convert before comparing the two.
  std::uint64_t image_max_bytes = 153600;
  std::size_t low_content_words = 150;
  std::size_t high_outlinks = 500;
  std::uint32_t high_crawl_depth = 5;
  // Milliseconds, so 1.8 seconds; CrawlConfig::timeout_secs is in whole seconds.
  std::uint64_t slow_response_ms = 1800;
  double near_duplicate_similarity = 0.85;
  std::uint64_t page_weight_kb = 3000;
  std::uint32_t max_requests = 100;
  std::size_t geo_min_h2 = 5;
  std::size_t geo_toc_min_words = 300;
  std::uint64_t geo_stale_days = 365;

  bool operator==(const Thresholds&) const = default;
};

struct UrlRewrite {
  bool remove_all_parameters = false;
  std::vector<std::string> remove_parameters;
  // A vector keeps order and duplicates, so two lists with the same pairs in another order compare
  // as different.
  std::vector<StringPair> regex_replace;  // [pattern, replacement]
  bool lowercase = false;

  bool operator==(const UrlRewrite&) const = default;
};

// Credentials for Basic or Digest challenges from URLs inside the crawl.
struct HttpAuth {
  std::string username;
  std::string password;
  bool operator==(const HttpAuth&) const = default;
};
// Cookies sent with the crawl's requests.
struct CookieAuth {
  // Kept as a list of pairs, not a map, so a repeated name stays in the list.
  std::vector<StringPair> cookies;
  bool operator==(const CookieAuth&) const = default;
};
using AuthConfig = std::variant<HttpAuth, CookieAuth>;

struct CustomSearch {
  std::string name;
  std::string pattern;
  bool is_regex = false;
  bool must_contain = false;
  bool operator==(const CustomSearch&) const = default;
};

enum class ExtractorKind : std::uint8_t { XPath, CssPath, Regex };

struct CustomExtractor {
  std::string name;
  ExtractorKind kind = ExtractorKind::XPath;
  std::string expr;
  // None and an empty string are different values here, also for the equality below.
  std::optional<std::string> attribute;
  bool operator==(const CustomExtractor&) const = default;
};

struct CustomScript {
  std::string name;
  std::string code;
  bool action = false;
  bool operator==(const CustomScript&) const = default;
};

// In the optional limits, none differs from 0: a max_depth of 0 is a value that was set, while an
// empty one says that none was given.
struct CrawlConfig {
  CrawlMode mode = CrawlMode::Site;
  StartUrls start_urls;
  std::optional<std::uint64_t> max_urls;
  std::optional<std::uint32_t> max_depth;
  std::uint32_t max_redirects = 10;
  std::size_t max_url_length = 2000;
  // 50 × 1024 × 1024 bytes, that is 50 MiB.
  std::uint64_t max_page_bytes = 52428800;
  std::size_t max_links_per_page = 10000;
  std::optional<std::uint32_t> max_query_strings;
  bool crawl_subdomains = false;
  bool crawl_outside_start_folder = false;
  bool check_outside_start_folder = false;
  bool follow_internal_nofollow = false;
  bool follow_external_nofollow = false;
  std::vector<std::string> cdn_domains;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  bool crawl_images = true;
  bool crawl_css = true;
  bool crawl_js = true;
  bool crawl_media = false;
  bool crawl_canonicals = false;
  bool crawl_pagination = true;
  bool crawl_hreflang = false;
  bool crawl_amp = false;
  bool crawl_sitemaps = false;
  bool store_html = false;
  RobotsMode robots = RobotsMode::Respect;
  // Empty in a bare CrawlConfig{}; default_user_agent() below builds the product's own text.
  std::string user_agent;
  std::string robots_user_agent;
  // The type itself accepts any number; kMaxThreads below is the ceiling that code taking this
  // value from outside has to apply.
  std::size_t threads = 4;
  std::optional<double> max_rps;
  std::uint64_t timeout_secs = 30;
  std::uint32_t retries_5xx = 1;
  std::optional<std::string> proxy;
  std::vector<StringPair> headers;
  CookieMode cookies = CookieMode::Session;
  // None means no login is configured; otherwise the variant holds either HttpAuth or CookieAuth,
  // never both. The member `cookies` above is a separate setting.
  std::optional<AuthConfig> auth;
  UrlRewrite url_rewrite;
  RenderMode render = RenderMode::TextOnly;
  bool measure_performance = true;
  PerformanceProfile performance_profile = PerformanceProfile::Desktop;
  bool accessibility_checks = false;
  Thresholds thresholds;
  std::vector<CustomSearch> custom_searches;
  std::vector<CustomExtractor> custom_extractors;
  std::vector<CustomScript> custom_scripts;
  std::vector<std::string> issue_exclude_url_patterns;
  std::vector<std::string> content_include_selectors;
  std::vector<std::string> content_exclude_selectors;

  // Covers new members without an edit, provided their types can be compared. Lists compare in
  // order, and the doubles compare exactly, so 0.85 and 0.850001 make two configurations differ.
  bool operator==(const CrawlConfig&) const = default;
};

// The most concurrent requests a crawl may be given: each is a worker of its
// own, and a value far above it would exhaust the memory before the crawl
// began.
inline constexpr std::size_t kMaxThreads = 256;

// The address of the product's information page, named in the User-Agent.
inline constexpr const char* kProductHomePage = "https://brinvalk.dev/bot";

// "Mozilla/5.0 (compatible; Brinvalk/<version>; +<home page>)"
std::string default_user_agent();

// The configuration every new crawl, profile and screen starts from, and from
// which a stored configuration takes every key it lacks.
CrawlConfig default_crawl_config();

}  // namespace brinvalk::core

BRINVALK_JSON_ENUM(brinvalk::core::CrawlMode, "CrawlMode", "site", "list")
BRINVALK_JSON_ENUM(brinvalk::core::RobotsMode, "RobotsMode", "respect", "ignore", "ignore_but_report")
BRINVALK_JSON_ENUM(brinvalk::core::CookieMode, "CookieMode", "session", "persistent", "none")
BRINVALK_JSON_ENUM(brinvalk::core::RenderMode, "RenderMode", "text_only", "java_script")
BRINVALK_JSON_ENUM(brinvalk::core::PerformanceProfile, "PerformanceProfile", "desktop", "mobile")

template <>
struct brinvalk::core::json::TaggedInfo<brinvalk::core::AuthConfig> {
  // The words follow the order of the variant's alternatives: index 0, HttpAuth, is "http" and
  // index 1, CookieAuth, is "cookies". Swapping the alternatives alone would give stored logins
  // the wrong type.
  static constexpr std::string_view name = "AuthConfig";
  static constexpr std::string_view tag = "type";
  static constexpr std::string_view words[] = {"http", "cookies"};
};
template <>
struct brinvalk::core::json::TaggedInfo<brinvalk::core::ExtractorKind> {
  // Unlike the enumerations above, this one is registered as a tagged type, with its word under
  // the key "kind".
  static constexpr std::string_view name = "ExtractorKind";
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view words[] = {"x_path", "css_path", "regex"};
};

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
