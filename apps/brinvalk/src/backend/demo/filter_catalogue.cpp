/*
 * Decides which generated pages each demo filter selects, without storing any page lists. A
 * constant table is turned once into parallel lists of definitions and rules plus an id lookup,
 * and the position of a row ties the three together. A caller looks up an id with position and
 * passes the result to filter_matches along with the traits of a page. The answer comes either
 * from a fixed test of the traits or from a hash of page and position compared with the row's
 * share, so the same page and row give the same answer on every run.
 */
#include "backend/demo/filter_catalogue.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "backend/demo/hash.hpp"

namespace brinvalk::backend::demo {
namespace {

using analysis::FilterDef;
using analysis::FilterKind;
using analysis::FilterPriority;
using P = Population;

// One row of the demo table. `real` names the analysis catalogue entry whose
// id and texts the row takes; rows without one carry their own texts.
struct Row {
  // This id drives special_code for each row, and tab_of for rows without a counterpart. It is not
  // necessarily the id callers look up: security.missing_x_frame takes the id of the entry found
  // for security.missing_x_frame_options.
  std::string_view demo_id;
  std::string_view real;
  std::uint32_t share;
  Population population;
  std::string_view label = {};
  std::string_view description = {};
  std::string_view fix = {};
  FilterKind kind = FilterKind::Error;
  FilterPriority priority = FilterPriority::Low;
};

constexpr FilterKind E = FilterKind::Error, N = FilterKind::Notice, O = FilterKind::Improvement;
constexpr FilterPriority L = FilterPriority::Low, M = FilterPriority::Medium, H = FilterPriority::High;

// A tab's listing row ("…all"): every page of its population.
constexpr Row all(std::string_view id, Population p, std::uint32_t share = 100000) { return {id, {}, share, p, "All"}; }
// The texts, kind and priority stay at their defaults here, since build copies the whole
// definition from the analysis entry. They come into play just when find_filter has no such entry;
// the row then appears under its demo id with empty texts.
constexpr Row real(std::string_view id, std::string_view real_id, std::uint32_t share, Population p) {
  return {id, real_id, share, p};
}
// Leaves the counterpart name empty, so build takes these texts as they are. A fix text that is
// not empty also marks the row as an issue.
constexpr Row own(std::string_view id, std::uint32_t share, Population p, std::string_view label,
                  std::string_view description, std::string_view fix, FilterKind kind, FilterPriority priority) {
  return {id, {}, share, p, label, description, fix, kind, priority};
}

// The order matters beyond display: the position of a row is part of the hash in filter_matches,
// so inserting or moving a row changes which pages the share rules after it select. A share counts
// pages per 100000, so 900 means 0.9 percent and 0 selects nothing, as for logs.all. Rows listed
// in special_code are matched by their test instead, so changing their share does not change what
// filter_matches answers.
constexpr Row kRows[] = {
    all("internal.all", P::Internal),
    real("internal.html", "internal.html", 100000, P::Content),
    real("internal.javascript", "internal.javascript", 100000, P::InternalJs),
    real("internal.css", "internal.css", 100000, P::InternalCss),
    real("internal.images", "internal.images", 100000, P::InternalImage),
    real("internal.pdf", "internal.pdf", 100000, P::InternalPdf),
    real("internal.other", "internal.other", 100000, P::InternalOther),
    all("external.all", P::External),
    real("external.html", "external.html", 62000, P::External),
    real("external.images", "external.images", 18000, P::External),
    real("external.other", "external.other", 20000, P::External),
    all("security.all", P::Internal),
    real("security.http_urls", "security.http_urls", 900, P::Internal),
    real("security.mixed_content", "security.mixed_content", 1200, P::Content),
    real("security.missing_hsts", "security.missing_hsts", 100000, P::Content),
    real("security.missing_csp", "security.missing_csp", 38000, P::Content),
    real("security.missing_x_content_type", "security.missing_x_content_type_options", 21000, P::Content),
    real("security.missing_x_frame", "security.missing_x_frame_options", 26000, P::Content),
    real("security.insecure_form", "security.form_url_insecure", 300, P::Content),
    real("security.unsafe_cross_origin", "security.unsafe_cross_origin_links", 4200, P::Content),
    all("response_codes.all", P::Internal),
    real("response_codes.blocked_robots", "response_codes.blocked_by_robots", 1000, P::Internal),
    real("response_codes.no_response", "response_codes.no_response", 500, P::Internal),
    real("response_codes.2xx", "response_codes.success_2xx", 86000, P::Internal),
    real("response_codes.3xx", "response_codes.redirection_3xx", 6500, P::Internal),
    real("response_codes.4xx", "response_codes.client_error_4xx", 4800, P::Internal),
    real("response_codes.5xx", "response_codes.server_error_5xx", 1200, P::Internal),
    all("url.all", P::Internal),
    real("url.non_ascii", "url.non_ascii", 400, P::Internal),
    real("url.underscores", "url.underscores", 2600, P::Internal),
    real("url.uppercase", "url.uppercase", 1500, P::Internal),
    real("url.multiple_slashes", "url.multiple_slashes", 300, P::Internal),
    real("url.repetitive_path", "url.repetitive_path", 700, P::Internal),
    real("url.contains_space", "url.contains_space", 200, P::Internal),
    real("url.parameters", "url.parameters", 5200, P::Internal),
    real("url.over_115", "url.too_long", 3100, P::Internal),
    real("url.internal_search", "url.internal_search", 600, P::Internal),
    all("page_titles.all", P::Content),
    real("page_titles.missing", "page_titles.missing", 3200, P::Content),
    real("page_titles.duplicate", "page_titles.duplicate", 7000, P::Content),
    real("page_titles.over_60", "page_titles.over_chars", 11000, P::Content),
    real("page_titles.below_30", "page_titles.below_chars", 4000, P::Content),
    real("page_titles.over_561px", "page_titles.over_pixels", 9000, P::Content),
    real("page_titles.below_200px", "page_titles.below_pixels", 3500, P::Content),
    real("page_titles.same_as_h1", "page_titles.same_as_h1", 30000, P::Content),
    real("page_titles.multiple", "page_titles.multiple", 1500, P::Content),
    all("meta_description.all", P::Content),
    real("meta_description.missing", "meta_description.missing", 9000, P::Content),
    real("meta_description.duplicate", "meta_description.duplicate", 6000, P::Content),
    real("meta_description.over_155", "meta_description.over_chars", 12000, P::Content),
    real("meta_description.below_70", "meta_description.below_chars", 5000, P::Content),
    real("meta_description.over_985px", "meta_description.over_pixels", 10000, P::Content),
    real("meta_description.below_400px", "meta_description.below_pixels", 4500, P::Content),
    real("meta_description.multiple", "meta_description.multiple", 900, P::Content),
    all("meta_keywords.all", P::Content),
    real("meta_keywords.missing", "meta_keywords.missing", 82000, P::Content),
    real("meta_keywords.duplicate", "meta_keywords.duplicate", 9000, P::Content),
    real("meta_keywords.multiple", "meta_keywords.multiple", 600, P::Content),
    all("h1.all", P::Content),
    real("h1.missing", "h1.missing", 3000, P::Content),
    real("h1.duplicate", "h1.duplicate", 8000, P::Content),
    real("h1.over_70", "h1.over_chars", 2500, P::Content),
    real("h1.multiple", "h1.multiple", 4000, P::Content),
    own("h1.non_sequential", 1500, P::Content, "Non-sequential", "Pages whose first heading is not an H1.",
        "Start the heading outline with the H1.", O, L),
    all("h2.all", P::Content),
    real("h2.missing", "h2.missing", 12000, P::Content),
    real("h2.duplicate", "h2.duplicate", 15000, P::Content),
    real("h2.over_70", "h2.over_chars", 2000, P::Content),
    real("h2.multiple", "h2.multiple", 55000, P::Content),
    real("h2.non_sequential", "h2.non_sequential", 6000, P::Content),
    all("content.all", P::Content),
    real("content.exact_duplicates", "content.exact_duplicates", 2500, P::Content),
    real("content.near_duplicates", "content.near_duplicates", 5500, P::Content),
    real("content.keyword_cannibalization", "content.keyword_cannibalization", 3000, P::Content),
    real("content.low_content", "content.low_content", 8000, P::Content),
    real("content.soft_404", "content.soft_404", 400, P::Content),
    real("content.lorem_ipsum", "content.lorem_ipsum", 150, P::Content),
    real("content.readability_difficult", "content.readability_difficult", 14000, P::Content),
    real("content.spelling_errors", "content.spelling_errors", 9500, P::Content),
    all("images.all", P::InternalImage),
    real("images.over_100kb", "images.over_size", 22000, P::InternalImage),
    real("images.missing_alt", "images.missing_alt_text", 16000, P::InternalImage),
    real("images.missing_alt_attr", "images.missing_alt_attribute", 5000, P::InternalImage),
    real("images.alt_over_100", "images.alt_over_chars", 1800, P::InternalImage),
    real("images.missing_size", "images.missing_size_attributes", 30000, P::InternalImage),
    real("images.broken", "images.broken_images", 2000, P::Internal),
    all("canonicals.all", P::Content),
    real("canonicals.contains", "canonicals.contains_canonical", 90000, P::Content),
    real("canonicals.self_referencing", "canonicals.self_referencing", 84000, P::Content),
    real("canonicals.canonicalised", "canonicals.canonicalised", 6000, P::Content),
    real("canonicals.missing", "canonicals.missing", 10000, P::Content),
    real("canonicals.multiple", "canonicals.multiple", 800, P::Content),
    real("canonicals.non_indexable", "canonicals.non_indexable_canonical", 1200, P::Content),
    real("canonicals.relative", "canonicals.canonical_relative", 2200, P::Content),
    real("canonicals.chain", "canonicals.canonical_chain", 700, P::Content),
    all("directives.all", P::Content),
    real("directives.index", "directives.index", 90000, P::Content),
    real("directives.noindex", "directives.noindex", 4000, P::Content),
    real("directives.nofollow", "directives.nofollow", 1500, P::Content),
    real("directives.none", "directives.none", 200, P::Content),
    real("directives.x_robots", "directives.x_robots_tag", 3000, P::Content),
    real("directives.outside_head", "directives.outside_head", 300, P::Content),
    all("hreflang.all", P::Content),
    real("hreflang.contains", "hreflang.contains_hreflang", 35000, P::Content),
    real("hreflang.non_200", "hreflang.non_200_urls", 1500, P::Content),
    real("hreflang.missing_return", "hreflang.missing_return_links", 4000, P::Content),
    own("hreflang.inconsistent_language", 1200, P::Content, "Inconsistent language",
        "Hreflang languages that differ from the page's own language.", "Make the hreflang code match the page.",
        N, M),
    real("hreflang.missing_self", "hreflang.missing_self_reference", 2500, P::Content),
    real("hreflang.incorrect_codes", "hreflang.incorrect_codes", 600, P::Content),
    real("hreflang.missing_xdefault", "hreflang.missing_x_default", 9000, P::Content),
    all("javascript.all", P::Content),
    real("javascript.pages_with_errors", "javascript.pages_with_js_errors", 2500, P::Content),
    own("javascript.pages_with_warnings", 6000, P::Content, "Pages with JavaScript warnings",
        "Pages whose scripts logged warnings while rendering.", "Check the console warnings.", N, L),
    real("javascript.content_only_rendered", "javascript.contains_js_content", 5000, P::Content),
    real("javascript.links_only_rendered", "javascript.contains_js_links", 3500, P::Content),
    real("javascript.blocked_resources", "javascript.pages_with_blocked_resources", 250, P::Every),
    all("links.all", P::Content),
    real("links.no_internal_outlinks", "links.no_internal_outlinks", 500, P::Content),
    real("links.high_external", "links.high_external_outlinks", 1500, P::Content),
    real("links.high_internal", "links.high_internal_outlinks", 2500, P::Content),
    real("links.nofollow_inlinks_only", "links.nofollow_inlinks_only", 400, P::Content),
    own("links.orphan", 1800, P::Content, "Orphan pages", "Pages no crawled page links to.",
        "Link to the page from a relevant page.", N, H),
    real("links.non_descriptive_anchor", "links.non_descriptive_anchor", 12000, P::Content),
    real("links.high_crawl_depth", "links.high_crawl_depth", 6500, P::Content),
    real("links.internal_link_opportunities", "links.internal_link_opportunities", 7000, P::Content),
    all("amp.all", P::Content),
    real("amp.non_200", "amp.non_200", 100, P::Content),
    real("amp.missing_canonical", "amp.missing_canonical", 150, P::Content),
    all("structured_data.all", P::Content),
    real("structured_data.contains", "structured_data.contains", 60000, P::Content),
    real("structured_data.missing", "structured_data.missing", 59000, P::Content),
    real("structured_data.validation_errors", "structured_data.validation_errors", 4000, P::Content),
    real("structured_data.validation_warnings", "structured_data.validation_warnings", 9000, P::Content),
    real("structured_data.parse_errors", "structured_data.parse_errors", 500, P::Content),
    all("social.all", P::Content),
    real("social.og_missing", "social.no_open_graph", 8000, P::Content),
    real("social.og_image_missing", "social.og_missing_image", 12000, P::Content),
    real("social.twitter_missing", "social.no_twitter_card", 20000, P::Content),
    all("sitemaps.all", P::Internal),
    real("sitemaps.in_sitemap", "sitemaps.in_sitemap", 88000, P::Content),
    real("sitemaps.not_in_sitemap", "sitemaps.not_in_sitemap", 12000, P::Content),
    real("sitemaps.orphan", "sitemaps.orphan_urls", 900, P::Internal),
    real("sitemaps.non_indexable", "sitemaps.non_indexable_in_sitemap", 2500, P::Internal),
    real("sitemaps.error_urls", "sitemaps.non_200_in_sitemap", 1500, P::InternalError),
    all("mobile.all", P::Content),
    real("mobile.missing_viewport", "mobile.missing_viewport", 1500, P::Content),
    own("mobile.target_size", 7000, P::Content, "Small tap targets", "Links and buttons too small to tap.",
        "Make tap targets at least 48 by 48 pixels.", O, M),
    all("performance.all", P::Content),
    real("performance.not_measured", "performance.not_measured", 40000, P::Content),
    real("performance.lcp_poor", "performance.lcp_poor", 6000, P::Content),
    real("performance.lcp_needs_improvement", "performance.lcp_needs_improvement", 14000, P::Content),
    real("performance.cls_poor", "performance.cls_poor", 3000, P::Content),
    real("performance.cls_needs_improvement", "performance.cls_needs_improvement", 9000, P::Content),
    real("performance.tbt_poor", "performance.tbt_poor", 4000, P::Content),
    real("performance.tbt_needs_improvement", "performance.tbt_needs_improvement", 11000, P::Content),
    real("performance.fcp_slow", "performance.fcp_slow", 7000, P::Content),
    real("performance.page_weight_large", "performance.page_weight_large", 5000, P::Content),
    real("performance.too_many_requests", "performance.too_many_requests", 6000, P::Content),
    all("accessibility.all", P::Content),
    real("accessibility.lang_missing", "accessibility.missing_lang", 2000, P::Content),
    own("accessibility.contrast", 18000, P::Content, "Low contrast", "Text whose contrast with its background is too low.",
        "Raise the contrast to at least 4.5:1.", N, M),
    own("accessibility.form_labels", 3000, P::Content, "Form fields without labels", "Form fields without a label.",
        "Give every form field a label.", E, M),
    real("accessibility.link_name", "accessibility.empty_link_text", 5000, P::Content),
    all("validation.all", P::Content),
    own("validation.invalid_head", 600, P::Content, "Invalid head elements",
        "Elements that do not belong in the head.", "Move them into the body.", E, M),
    real("validation.multiple_head", "validation.multiple_head", 200, P::Content),
    real("validation.body_over_15mb", "validation.html_over_15mb", 5, P::Content),
    all("custom_search.all", P::Content),
    real("custom_search.contains", "custom_search.match", 0, P::Content),
    real("custom_search.not_contains", "custom_search.failed", 0, P::Content),
    all("custom_extraction.all", P::Content),
    real("custom_js.all", "custom_js.all", 100000, P::Content),
    all("geo.all", P::Content),
    real("geo.no_toc", "geo.no_toc", 45000, P::Content),
    real("geo.few_h2", "geo.few_h2", 18000, P::Content),
    real("geo.stale_date", "geo.stale_date", 9000, P::Content),
    real("geo.has_tables", "geo.has_tables", 21000, P::Content),
    real("geo.has_lists", "geo.has_lists", 52000, P::Content),
    real("geo.llms_txt_missing", "geo.llms_txt_missing", 0, P::Content),
    real("geo.ai_bots_blocked", "geo.ai_bots_blocked", 0, P::Content),
    all("logs.all", P::Every, 0),
};
// Catches a row added or dropped by accident. A deliberate change to the table has to update this
// number too.
static_assert(std::size(kRows) == 181);

// Ids whose pages a fixed test of the traits decides, by code.
std::uint8_t special_code(std::string_view id) {
  // The code of an id is its place in this list plus one, and filter_matches switches on that
  // number. The two must stay in step: internal.all is first and gives 1, security.http_urls is
  // fifteenth and gives 15. Add new ids at the end, together with a new case. The ids are demo
  // ids, not those of the analysis catalogue, and an id that is not listed gives 0, which leaves
  // the decision to the share.
  static constexpr std::string_view kSpecial[] = {
      "internal.all",       "internal.html",      "external.html",      "external.images",
      "external.other",     "response_codes.all", "response_codes.blocked_robots", "response_codes.no_response",
      "response_codes.2xx", "response_codes.3xx", "response_codes.4xx", "response_codes.5xx",
      "images.broken",      "links.high_crawl_depth", "security.http_urls"};
  for (std::size_t i = 0; i < std::size(kSpecial); ++i)
    if (kSpecial[i] == id) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

// The text before the first dot is compared with the name of each tab, so h1.non_sequential
// belongs to the tab named h1. The loop treats Logs as the last enumerator, so a tab added after
// it would not be found. A prefix that matches no tab falls back to Internal.
core::TabId tab_of(std::string_view id) {
  const std::string_view prefix = id.substr(0, id.find('.'));
  for (std::uint8_t t = 0; t <= static_cast<std::uint8_t>(core::TabId::Logs); ++t)
    if (analysis::tab_name(static_cast<core::TabId>(t)) == prefix) return static_cast<core::TabId>(t);
  return core::TabId::Internal;
}

// Entry k of defs and entry k of rules describe the same table row, and positions maps an id to
// that k. The view holds spans into the two vectors, so they must not grow once it is set, and a
// copied Built would still point at the vectors of its source.
struct Built {
  std::vector<FilterDef> defs;
  std::vector<FilterRule> rules;
  std::unordered_map<std::string_view, std::size_t> positions;
  DemoFilterCatalogue view;
};

Built build() {
  Built b;
  b.defs.reserve(std::size(kRows));
  b.rules.reserve(std::size(kRows));
  for (const Row& row : kRows) {
    // A row without a real name skips the lookup. A name that is not found gives null as well, and
    // both cases then build the definition from the row itself.
    const FilterDef* counterpart = row.real.empty() ? nullptr : analysis::find_filter(row.real);
    if (counterpart != nullptr) {
      b.defs.push_back(*counterpart);
    } else {
      // Listing rows have no fix text and so do not count as issues; h1.all is a plain listing
      // while h1.non_sequential is an issue.
      const bool issue = !row.fix.empty();
      b.defs.push_back({row.demo_id, row.label, row.description, row.fix, tab_of(row.demo_id),
                        row.kind, row.priority, issue});
    }
    // Pushed for both branches, once per definition, which keeps the two vectors aligned. The
    // special code is taken from the demo id even when the definition above carries another id.
    b.rules.push_back({row.share, special_code(row.demo_id), row.population});
    // The key is the id the definition ended up with, so a row with a counterpart is found by the
    // analysis id. The key is a view and does not own its text. If two rows had the same id,
    // emplace would keep the first position and the later row could be reached by number only.
    b.positions.emplace(b.defs.back().id, b.defs.size() - 1);
  }
  return b;
}

// The static local is initialised once even when several threads arrive together, which the
// counting workers depend on. The spans are set after build has filled the vectors. Returning x
// moves it or constructs it in place, and a moved vector keeps its buffer, so the spans stay valid
// in b.
const Built& built() {
  static const Built b = [] {
    Built x = build();
    x.view.defs = x.defs;
    x.view.rules = x.rules;
    return x;
  }();
  return b;
}

// Tells whether a page belongs to the population at all, before any share is applied. A value
// outside the enumeration matches no page.
bool gate(const PageTraits& t, Population p) {
  const std::uint16_t s = t.status;
  switch (p) {
    case P::Every: return true;
    case P::Content: return t.is_content();
    case P::InternalImage: return t.internal && t.kind == kImage;
    case P::Internal3xx: return t.internal && s >= 300 && s <= 399;
    case P::Internal4xx: return t.internal && s >= 400 && s <= 499;
    case P::Internal5xx: return t.internal && s >= 500 && s <= 599;
    // Has no upper bound, so it takes client and server errors together.
    case P::InternalError: return t.internal && s >= 400;
    case P::Internal: return t.internal;
    case P::External: return !t.internal;
    case P::InternalCss: return t.internal && t.kind == kCss;
    case P::InternalJs: return t.internal && t.kind == kJs;
    case P::InternalPdf: return t.internal && t.kind == kPdf;
    // Relies on the numeric order of the kinds: whatever is numbered above kPdf counts as other.
    case P::InternalOther: return t.internal && t.kind > kPdf;
  }
  return false;
}

// Names the populations whose partial shares are drawn from pages with status 200 alone. An image
// that answered 404 is still listed by images.all, whose full share is accepted before this test,
// but can't be picked by images.missing_size. The status and error populations must stay out, as
// their pages would all be rejected.
bool needs_200(Population p) {
  return p == P::Content || p == P::InternalImage || p == P::InternalCss || p == P::InternalJs ||
         p == P::InternalPdf || p == P::InternalOther;
}

// Multiplied by the row number to give each row its own hash input. The constant is odd, so the
// product modulo 2^64 differs for different row numbers.
constexpr std::uint64_t kSalt = 0xD6E8FEB86659FD93ULL;

}  // namespace

// Expects the id held in the definition, so a demo id that was replaced by its counterpart's id
// gives nullopt.
std::optional<std::size_t> DemoFilterCatalogue::position(std::string_view id) const {
  const auto& positions = built().positions;
  const auto it = positions.find(id);
  if (it == positions.end()) return std::nullopt;
  return it->second;
}

const DemoFilterCatalogue& filter_catalogue() { return built().view; }

// k must be a valid position, as the vector access is unchecked. A special code settles the answer
// at once and ignores population and share. Otherwise the page has to pass the population, then a
// full share accepts it, then the status test may reject it, and the hash draw decides last.
bool filter_matches(const PageTraits& t, std::size_t k) {
  const FilterRule& rule = built().rules[k];
  const std::uint16_t s = t.status;
  switch (rule.special) {
    case 1: return t.internal;
    case 2: return t.internal && t.kind == kHtml;
    case 3: return !t.internal && t.kind == kHtml;
    case 4: return !t.internal && t.kind == kImage;
    case 5: return !t.internal && t.kind != kHtml && t.kind != kImage;
    case 6: return t.internal;
    case 7: return t.internal && t.blocked;
    // Blocked pages have status 0 too, so they are excluded here to keep them from being counted
    // under both filters.
    case 8: return t.internal && s == 0 && !t.blocked;
    case 9: return t.internal && s >= 200 && s <= 299;
    case 10: return t.internal && s >= 300 && s <= 399;
    case 11: return t.internal && s >= 400 && s <= 499;
    case 12: return t.internal && s >= 500 && s <= 599;
    case 13: return t.internal && t.kind == kImage && s >= 400;
    // Depth 5 starts at index 781 in the generator's tree of five children per page, so a demo of
    // 781 pages or fewer has no match.
    case 14: return t.is_content() && t.depth >= 5;
    case 15: return t.internal && uses_http(t.hash);
    default: break;
  }
  if (!gate(t, rule.population)) return false;
  // Has to come before the status test, so that listings such as page_titles.all keep pages that
  // did not answer 200.
  if (rule.share > 99999) return true;
  if (needs_200(rule.population) && s != 200) return false;
  // Mixing the row number into the page hash lets two rows with equal shares select different
  // pages. The unsigned arithmetic wraps by design, and k + 1 keeps the first row from multiplying
  // the salt by zero. With a share of 900, remainders 0 to 899 match and 900 does not.
  const std::uint64_t x = mix((((k + 1) * kSalt) ^ t.hash) + kGolden);
  return x % 100000 < rule.share;
}

bool page_has_finding(const PageTraits& traits, std::string_view id) {
  // An unknown id gives false, the same answer as a page without the finding.
  const auto k = filter_catalogue().position(id);
  return k && filter_matches(traits, *k);
}

}  // namespace brinvalk::backend::demo
