/*
 * Builds the default crawl settings and describes the crawl settings types to the JSON layer. Each
 * description ties a JSON key to a member pointer. The functions that produce defaults come first,
 * because the descriptions of Thresholds, UrlRewrite and CrawlConfig take them as template
 * arguments; the other types use plain records, in which two fields are marked with_default()
 * instead. The key strings are the JSON format: a member can be renamed freely, while changing its
 * string makes existing JSON stop matching.
 */
#include "brinvalk/core/config/crawl_config.hpp"

#include "brinvalk/core/version.hpp"

namespace brinvalk::core {

// Joins fixed text with kVersion and kProductHomePage, so the result follows those constants. If
// kVersion were "1.2", the middle would read "Brinvalk/1.2; +", followed by the home page and the
// closing bracket.
std::string default_user_agent() {
  std::string ua = "Mozilla/5.0 (compatible; Brinvalk/";
  ua += kVersion;
  ua += "; +";
  ua += kProductHomePage;
  ua += ")";
  return ua;
}

// Starts from a default-constructed CrawlConfig and overrides only the members set below. The JSON
// description of CrawlConfig uses the same function, so a change here affects callers that ask for
// a default as well as configs read from JSON.
CrawlConfig default_crawl_config() {
  CrawlConfig c;
  c.user_agent = default_user_agent();
  // The bare product name, unlike user_agent: robots.txt groups are matched by a short product
  // token, not by a full browser-style string with version and home page.
  c.robots_user_agent = std::string(kProductName);
  c.issue_exclude_url_patterns = {"/wp-admin/", "/wp-login.php"};
  c.content_exclude_selectors = {"nav", "footer"};
  return c;
}

}  // namespace brinvalk::core

namespace {
// A function rather than a constant, because record_with_default takes its source of defaults as a
// template argument. The empty braces mean that the numbers are decided by the Thresholds type and
// not here.
brinvalk::core::Thresholds default_thresholds() { return {}; }
brinvalk::core::UrlRewrite default_url_rewrite() { return {}; }
}  // namespace

using namespace brinvalk::core;
using json::field;

// The fields are listed by hand and nothing here checks the list against the struct, so a limit
// added to Thresholds needs its own line in this table to reach the JSON.
BRINVALK_JSON_DESCRIBE(Thresholds) {
  using T = Thresholds;
  // as_usize() is set field by field: the character limits carry it and the pixel limits beside
  // them do not, so check the marking when copying a neighbouring line.
  return json::record_with_default<T, default_thresholds>(
      "Thresholds", {
                        field<&T::title_max_chars>("title_max_chars").as_usize(),
                        field<&T::title_min_chars>("title_min_chars").as_usize(),
                        field<&T::title_max_px>("title_max_px"),
                        field<&T::title_min_px>("title_min_px"),
                        field<&T::desc_max_chars>("desc_max_chars").as_usize(),
                        field<&T::desc_min_chars>("desc_min_chars").as_usize(),
                        field<&T::desc_max_px>("desc_max_px"),
                        field<&T::desc_min_px>("desc_min_px"),
                        field<&T::h1_max_chars>("h1_max_chars").as_usize(),
                        field<&T::h2_max_chars>("h2_max_chars").as_usize(),
                        field<&T::url_max_chars>("url_max_chars").as_usize(),
                        field<&T::alt_max_chars>("alt_max_chars").as_usize(),
                        field<&T::image_max_bytes>("image_max_bytes"),
                        field<&T::low_content_words>("low_content_words").as_usize(),
                        field<&T::high_outlinks>("high_outlinks").as_usize(),
                        field<&T::high_crawl_depth>("high_crawl_depth"),
                        field<&T::slow_response_ms>("slow_response_ms"),
                        field<&T::near_duplicate_similarity>("near_duplicate_similarity"),
                        field<&T::page_weight_kb>("page_weight_kb"),
                        field<&T::max_requests>("max_requests"),
                        field<&T::geo_min_h2>("geo_min_h2").as_usize(),
                        field<&T::geo_toc_min_words>("geo_toc_min_words").as_usize(),
                        field<&T::geo_stale_days>("geo_stale_days"),
                    });
}

// Falls back on default_url_rewrite, which returns a value-initialised UrlRewrite, so these
// defaults too are decided by the type itself.
BRINVALK_JSON_DESCRIBE(UrlRewrite) {
  using T = UrlRewrite;
  return json::record_with_default<T, default_url_rewrite>(
      "UrlRewrite", {
                        field<&T::remove_all_parameters>("remove_all_parameters"),
                        field<&T::remove_parameters>("remove_parameters"),
                        field<&T::regex_replace>("regex_replace"),
                        field<&T::lowercase>("lowercase"),
                    });
}

// The password is an ordinary field here and nothing in the description hides it. mask_secrets
// changes the object itself, so it has to run before a config is turned into JSON for display.
BRINVALK_JSON_DESCRIBE(HttpAuth) {
  return json::record<HttpAuth>("HttpAuth",
                                {field<&HttpAuth::username>("username"), field<&HttpAuth::password>("password")},
                                "struct variant AuthConfig::Http");
}

// The cookies are pairs of name and value. mask_secrets hides the values and leaves the names
// readable, since keep_masked_secrets needs the names to find the stored values again.
BRINVALK_JSON_DESCRIBE(CookieAuth) {
  return json::record<CookieAuth>("CookieAuth", {field<&CookieAuth::cookies>("cookies")},
                                  "struct variant AuthConfig::Cookies");
}

// None of the four keys is marked with_default(), in contrast to CustomExtractor and CustomScript,
// which each relax one key.
BRINVALK_JSON_DESCRIBE(CustomSearch) {
  using T = CustomSearch;
  return json::record<T>("CustomSearch", {
                                             field<&T::name>("name"),
                                             field<&T::pattern>("pattern"),
                                             field<&T::is_regex>("is_regex"),
                                             field<&T::must_contain>("must_contain"),
                                         });
}

BRINVALK_JSON_DESCRIBE(CustomExtractor) {
  using T = CustomExtractor;
  // Only attribute is marked with_default(), so JSON may leave it out.
  return json::record<T>("CustomExtractor", {
                                                field<&T::name>("name"),
                                                field<&T::kind>("kind"),
                                                field<&T::expr>("expr"),
                                                field<&T::attribute>("attribute").with_default(),
                                            });
}

BRINVALK_JSON_DESCRIBE(CustomScript) {
  using T = CustomScript;
  // Only action may be left out, in the same way as attribute in CustomExtractor.
  return json::record<T>("CustomScript", {
                                             field<&T::name>("name"),
                                             field<&T::code>("code"),
                                             field<&T::action>("action").with_default(),
                                         });
}

// The defaults are those of default_crawl_config(), not of a bare CrawlConfig, so the user agent,
// URL patterns and selectors set there count as JSON defaults too. The members start_urls, proxy,
// headers and auth can carry credentials and are the ones secrets.cpp handles; a new member of
// that kind has to be added to the functions there as well.
BRINVALK_JSON_DESCRIBE(CrawlConfig) {
  using T = CrawlConfig;
  return json::record_with_default<T, default_crawl_config>(
      "CrawlConfig", {
                         field<&T::mode>("mode"),
                         field<&T::start_urls>("start_urls"),
                         field<&T::max_urls>("max_urls"),
                         field<&T::max_depth>("max_depth"),
                         field<&T::max_redirects>("max_redirects"),
                         field<&T::max_url_length>("max_url_length").as_usize(),
                         field<&T::max_page_bytes>("max_page_bytes"),
                         field<&T::max_links_per_page>("max_links_per_page").as_usize(),
                         field<&T::max_query_strings>("max_query_strings"),
                         field<&T::crawl_subdomains>("crawl_subdomains"),
                         field<&T::crawl_outside_start_folder>("crawl_outside_start_folder"),
                         field<&T::check_outside_start_folder>("check_outside_start_folder"),
                         field<&T::follow_internal_nofollow>("follow_internal_nofollow"),
                         field<&T::follow_external_nofollow>("follow_external_nofollow"),
                         field<&T::cdn_domains>("cdn_domains"),
                         field<&T::include>("include"),
                         field<&T::exclude>("exclude"),
                         field<&T::crawl_images>("crawl_images"),
                         field<&T::crawl_css>("crawl_css"),
                         field<&T::crawl_js>("crawl_js"),
                         field<&T::crawl_media>("crawl_media"),
                         field<&T::crawl_canonicals>("crawl_canonicals"),
                         field<&T::crawl_pagination>("crawl_pagination"),
                         field<&T::crawl_hreflang>("crawl_hreflang"),
                         field<&T::crawl_amp>("crawl_amp"),
                         field<&T::crawl_sitemaps>("crawl_sitemaps"),
                         field<&T::store_html>("store_html"),
                         field<&T::robots>("robots"),
                         field<&T::user_agent>("user_agent"),
                         field<&T::robots_user_agent>("robots_user_agent"),
                         field<&T::threads>("threads").as_usize(),
                         field<&T::max_rps>("max_rps"),
                         field<&T::timeout_secs>("timeout_secs"),
                         field<&T::retries_5xx>("retries_5xx"),
                         field<&T::proxy>("proxy"),
                         field<&T::headers>("headers"),
                         field<&T::cookies>("cookies"),
                         field<&T::auth>("auth"),
                         field<&T::url_rewrite>("url_rewrite"),
                         field<&T::render>("render"),
                         field<&T::measure_performance>("measure_performance"),
                         field<&T::performance_profile>("performance_profile"),
                         field<&T::accessibility_checks>("accessibility_checks"),
                         field<&T::thresholds>("thresholds"),
                         field<&T::custom_searches>("custom_searches"),
                         field<&T::custom_extractors>("custom_extractors"),
                         field<&T::custom_scripts>("custom_scripts"),
                         field<&T::issue_exclude_url_patterns>("issue_exclude_url_patterns"),
                         field<&T::content_include_selectors>("content_include_selectors"),
                         field<&T::content_exclude_selectors>("content_exclude_selectors"),
                     });
}
