/*
 * Generates the record of one demo page, with nothing fetched and no state kept between calls.
 * build_page takes the traits of index i, asks page_has_finding which findings apply, and shapes
 * each field so that the evidence for them is there. The remaining variety comes from different
 * bit slices and mixes of the page's hash, which also feed the text helpers. Fetch fields come
 * first; a page that is not content returns early without page data, and the others go on to
 * titles, links and text.
 */
#include "backend/demo/page_builder.hpp"

#include <algorithm>
#include <string_view>

#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/hash.hpp"
#include "brinvalk/core/version.hpp"

namespace brinvalk::backend::demo {
namespace {

// Each word starts with a lower-case ASCII letter, which sentence needs to capitalise the first
// one. The size is repeated there as the literal 48, so both change together.
constexpr std::string_view kWords[48] = {
    "the",        "trail",       "gear",     "weight",    "season",    "durable",   "outdoor",   "waterproof",
    "lightweight", "pack",       "tent",     "camp",      "boots",     "fit",       "comfort",   "mountain",
    "summit",     "route",       "weather",  "layer",     "insulation", "ventilation", "fabric", "seam",
    "zipper",     "adventure",   "hiking",   "climbing",  "equipment", "quality",   "design",    "warranty",
    "returns",    "shipping",    "order",    "customers", "choose",    "best",      "guide",     "review",
    "size",       "color",       "material", "performance", "tested", "field",     "expert",    "advice"};
constexpr std::string_view kGuideTitles[12] = {
    "How to choose a backpack",    "Winter camping checklist",   "Waterproof ratings explained",
    "Care for down sleeping bags", "Best day hikes near the Alps", "Ultralight packing guide",
    "Trail running vs hiking boots", "Stove fuel comparison",     "Navigation basics with map and compass",
    "First aid kit essentials",    "Layering for cold weather",  "Leave No Trace principles"};
constexpr std::string_view kSupportTopics[5] = {"Shipping & returns", "Warranty claims", "Size guide", "Contact us",
                                                "Order tracking"};
constexpr std::string_view kStoreCities[6] = {"Milan", "Turin", "Bolzano", "Innsbruck", "Chamonix", "Zurich"};
// Shared by the twin titles and the twin content hashes in build_page.
constexpr std::uint64_t kTwinSeed = 0x278DDE6E5ULL;

// Uses the same " | " that build_page cuts titles at, so a changed separator has to change in both
// places.
std::string tail() { return " | " + std::string(kShopName); }

std::string_view content_type(std::uint8_t kind) {
  switch (kind) {
    case kHtml: return "text/html; charset=UTF-8";
    case kJs: return "application/javascript";
    case kCss: return "text/css";
    case kImage: return "image/jpeg";
    case kPdf: return "application/pdf";
    default: return "application/octet-stream";
  }
}

// Converting a float outside the 32-bit range to an integer is undefined, so NaN and negatives
// give 0 and large values stick at the maximum. The fraction is dropped: 11 characters at 6.1 make
// 67.1, hence 67.
std::uint32_t px(std::size_t chars, float per_char) {
  const float v = static_cast<float>(chars) * per_char;
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0F) return 4294967295U;
  return static_cast<std::uint32_t>(v);
}

// When sep does not occur, find returns npos and the whole text comes back.
std::string before(const std::string& text, std::string_view sep) { return text.substr(0, text.find(sep)); }

// Redirect and canonical targets: a page of the crawl, never the page count.
std::uint64_t target_modulus(std::uint64_t n) { return n >= 3 ? n : 2; }

}  // namespace

// The views point at string literals, so they stay valid after the call. Status 0 also yields the
// empty text, which is why build_page words that case itself.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}


// The first word is drawn before the loop, so n of 0 or 1 still gives one word. Stepping the seed
// by 7919 per word makes the text depend on seed and n alone.
std::string sentence(std::uint64_t seed, std::uint64_t n) {
  std::string out(kWords[mix(seed + kGolden) % 48]);
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  for (std::uint64_t k = 1; k < n; ++k) {
    out += ' ';
    out += kWords[mix(seed + kGolden + 7919 * k) % 48];
  }
  return out + ".";
}

// The first sentence has 9 to 17 words and the second 5. A slice of 20, for example, leaves 2
// modulo 9 and gives 11 words. The two XOR constants differ so that the sentences start from
// different seeds.
std::string meta_description(std::uint64_t a) {
  return sentence(a ^ 0xD35C, ((a >> 22) % 9) + 9) + " " + sentence(a ^ 0xD35D, 5);
}

// The section picks the title's form; sections not named here get adjective, noun and category.
// That form holds two separators, so cutting at the first " | " leaves just the adjective and
// noun, which build_page relies on for the H1.
std::string page_title(const PageTraits& t) {
  const std::uint64_t a = t.hash, q = a >> 14;
  const std::string_view section = kSections[t.section];
  if (section == "blog" || section == "guides" || section == "news") return std::string(kGuideTitles[q % 12]) + tail();
  if (section == "support") return "Support: " + std::string(kSupportTopics[q % 5]) + tail();
  if (section == "stores") return "Store " + std::string(kStoreCities[q % 6]) + tail();
  std::string category(kCategories[t.category]);
  std::replace(category.begin(), category.end(), '-', ' ');
  return std::string(kAdjectives[(a >> 10) % 20]) + " " + std::string(kNouns[(a >> 18) % 18]) + " | " + category +
         tail();
}

core::PageRecord build_page(std::uint64_t i, std::uint64_t n) {
  const PageTraits t = page_traits_for_index(i);
  const std::uint64_t h = t.hash;
  const bool content = t.is_content();
  auto has = [&](std::string_view id) { return page_has_finding(t, id); };
  // Both flags are limited to content pages and reused below, so the reason, the headers, the
  // robots tag and the canonical agree with each other.
  const bool noindex = content && has("directives.noindex");
  const bool canonicalised = content && has("canonicals.canonicalised");

  core::PageRecord r;
  // The first match wins, so a blocked page reports robots.txt whatever its status. The 500 test
  // has to precede the 400 test, or a 503 would be reported as a 4xx error.
  if (t.blocked) r.indexability_reason = "Disallowed in robots.txt";
  else if (t.status == 0) r.indexability_reason = "Unreachable";
  else if (t.status >= 300 && t.status <= 399) r.indexability_reason = "Redirects";
  else if (t.status >= 500) r.indexability_reason = "5xx error";
  else if (t.status >= 400) r.indexability_reason = "4xx error";
  else if (noindex) r.indexability_reason = "noindex";
  else if (canonicalised) r.indexability_reason = "Canonical points elsewhere";
  // Derived from the reason, so a non-indexable page carries a reason and an indexable one has
  // none.
  r.indexability = r.indexability_reason ? core::Indexability::NonIndexable : core::Indexability::Indexable;

  const std::string url = page_url(t);
  r.url = url;
  r.depth = t.depth;
  r.is_internal = t.internal;
  r.blocked_by_robots = t.blocked;
  // The cast is unchecked: the kind numbers must match the values of ResourceType.
  r.resource_type = static_cast<core::ResourceType>(t.kind);

  core::FetchResult& f = r.fetch;
  f.url = url;
  f.final_url = url;
  f.status = t.status;
  f.status_text = t.status == 0 ? "No Response" : std::string(reason_phrase(t.status));
  // Status 0 means no response, so headers, content type and size stay unset.
  if (t.status != 0) {
    f.headers = {{"HTTP/2", std::to_string(t.status) + " " + std::string(reason_phrase(t.status))},
                 {"date", "Sat, 07 Nov 2026 16:00:12 GMT"},
                 {"content-type", std::string(content_type(t.kind))},
                 {"content-length", std::to_string(t.size)},
                 {"server", "nginx/1.27.2"},
                 {"cache-control", t.kind == kHtml ? "max-age=300, public" : "max-age=31536000, immutable"},
                 {"vary", "Accept-Encoding"}};
    if (t.kind == kHtml) {
      // The findings name an absence, so the header is added when the finding does not apply.
      if (!has("security.missing_hsts")) f.headers.emplace_back("strict-transport-security", "max-age=63072000; includeSubDomains");
      if (!has("security.missing_csp")) f.headers.emplace_back("content-security-policy", "default-src 'self'; img-src * data:");
    }
    if (content && has("directives.x_robots_tag")) f.headers.emplace_back("x-robots-tag", noindex ? "noindex" : "all");
    f.content_type = std::string(content_type(t.kind));
    f.size_bytes = t.size;
  }
  // The Location header, the chain hop and the final URL must name the same target. XOR with 171
  // gives a different seed from the one used for canonicals, and target_modulus keeps the divisor
  // from being zero.
  if (t.status >= 300 && t.status <= 399) {
    const std::string location = page_url_for_index(mix((h ^ 171) + kGolden) % target_modulus(n));
    f.headers.emplace_back("location", location);
    f.redirect_chain.push_back({url, t.status, location});
    f.final_url = location;
  }
  // The session id is the page hash, so it is the same whenever the page is rebuilt.
  if (content && (h >> 9) % 3 == 0) {
    f.cookies = {"session_id=" + hex16(h) + "; Path=/; HttpOnly; Secure; SameSite=Lax",
                 "cookie_consent=pending; Path=/; Max-Age=31536000"};
  }
  f.request_headers = {{"user-agent", "Mozilla/5.0 (compatible; Brinvalk/" + std::string(core::kVersion) + ")"},
                       {"accept", "text/html,*/*;q=0.8"},
                       {"accept-encoding", "gzip, br"}};
  f.response_ms = t.response_ms;

  // From here on only content pages get page data; readers must expect r.data to be empty.
  // Internal images with status 200 still report inlinks, and at least one.
  if (!content) {
    if (t.internal && t.kind == kImage && t.status == 200)
      r.inlinks = static_cast<std::uint32_t>(std::max<std::size_t>(inlinks_for_index(i, n).size(), 1));
    return r;
  }

  core::PageData d;
  const std::string title = page_title(t);
  d.titles = {title};
  if (has("page_titles.missing")) {
    d.titles.clear();
  } else if (has("page_titles.duplicate")) {
    // Hash and section depend only on i % 37, so pages 5 and 42 get the same pair. The mask limits
    // the section to 0 to 7.
    PageTraits twin = t;
    twin.hash = twin_mix(kTwinSeed ^ (kGolden + i % 37));
    twin.section = (i % 37) & 7;
    d.titles = {page_title(twin)};
  } else if (has("page_titles.over_chars")) {
    // The shop suffix is cut off first, so the long text replaces it and does not follow it.
    d.titles = {before(title, tail()) + " - Buy Online with Free Delivery and Easy Returns Worldwide"};
  } else if (has("page_titles.below_chars")) {
    d.titles = {before(title, " | ").substr(0, 18)};
  }
  // Added second, because the H1, the pixel width and og:title read titles[0].
  if (!d.titles.empty() && has("page_titles.multiple")) d.titles.emplace_back(kShopName);

  d.meta_descriptions = {meta_description(h)};
  // At most one variant applies, in this order. Duplicates share the text of page i % 53, as pages
  // 3 and 56 do. The min in the short variant matters because resize would pad a shorter text with
  // null characters.
  if (has("meta_description.missing")) d.meta_descriptions.clear();
  else if (has("meta_description.duplicate")) d.meta_descriptions = {meta_description(page_hash(i % 53))};
  else if (has("meta_description.over_chars"))
    d.meta_descriptions[0] += " Discover more ways to explore with our complete range of outdoor equipment.";
  else if (has("meta_description.below_chars")) d.meta_descriptions[0].resize(std::min<std::size_t>(d.meta_descriptions[0].size(), 48));

  // A page without a title has no H1 either.
  if (!d.titles.empty()) d.h1 = {before(d.titles[0], " | ")};
  // The H1 may already be empty for want of a title, so both additions check for that before
  // touching it.
  if (has("h1.missing")) d.h1.clear();
  else if (!d.h1.empty() && has("h1.over_chars")) d.h1[0] += " - the complete buyer's guide to choosing, fitting and caring for it";
  if (!d.h1.empty() && has("h1.multiple")) d.h1.emplace_back("Welcome");

  // Takes the same hash bits as the noun in page_title, so a product page's H2 names its product
  // unless a twin title replaced it.
  if (!has("h2.missing")) d.h2 = {std::string(kNouns[(h >> 18) % 18]) + " features", "Customer reviews"};

  // A canonical pointing elsewhere takes precedence over a missing one; otherwise the page names
  // itself.
  if (canonicalised) d.canonicals = {page_url_for_index(mix(h + kGolden) % target_modulus(n))};
  else if (!has("canonicals.missing")) d.canonicals = {url};

  if (!d.titles.empty()) r.title_px = px(d.titles[0].size(), 6.1F);
  if (!d.meta_descriptions.empty()) r.desc_px = px(d.meta_descriptions[0].size(), 5.6F);

  const auto in = inlinks_for_index(i, n);
  const auto out = outlinks_for_index(i, n);
  r.inlinks = static_cast<std::uint32_t>(in.size());
  // Integer division drops the remainder: 10 inlinks give 10 - 3 = 7 unique ones.
  r.unique_inlinks = r.inlinks - r.inlinks / 3;
  r.outlinks = static_cast<std::uint32_t>(out.size());
  r.external_outlinks = static_cast<std::uint32_t>(
      std::count_if(out.begin(), out.end(), [](std::uint64_t o) { return !page_traits_for_index(o).internal; }));
  // Falls with depth and varies with the hash. With a slice of 75 the factor is 0.6 + 0.5 = 1.1:
  // depth 2 gives 100 / 3.8 * 1.1, about 28.9, while depth 0 gives 110 and is capped at 100.
  r.link_score = std::min(100.0 / (1.0 + 1.4 * t.depth) * (0.6 + static_cast<double>((h >> 5) % 100) / 150.0), 100.0);
  r.in_sitemap = has("sitemaps.in_sitemap");
  // Ranges from 35.00 to 89.99.
  r.readability = 35.0 + static_cast<double>((h >> 15) % 5500) / 100.0;
  if (has("content.spelling_errors")) r.spelling_errors = {"outdor", "waterprof"};
  const bool exact_duplicate = has("content.exact_duplicates");
  if (exact_duplicate) r.duplicate_of = page_url_for_index(i % 97);
  if (has("content.near_duplicates")) {
    // The + 1 gives targets 1 to 89, never page 0. The similarity lies between 0.900 and 0.989.
    r.near_duplicate_of = page_url_for_index(i % 89 + 1);
    r.near_duplicate_similarity = 0.9 + static_cast<double>((h >> 11) % 90) / 1000.0;
  }

  std::uint64_t w = t.word_base;
  // The cap comes before the figures below, which are all computed from w.
  if (has("content.low_content")) w = std::min<std::uint64_t>(w, 150);
  // These figures are calculated, not measured from the text. With w at 700 there are 51 sentences
  // and a length of 4200, yet the text holds 6 paragraphs of 40 words.
  d.word_count = w;
  d.sentence_count = w / 14 + 1;
  d.body_text_len = 6 * w;
  d.html_len = t.size;
  d.simhash = h;
  const std::uint64_t paragraphs = w < 40 ? 1 : std::min<std::uint64_t>(w / 40, 6);
  for (std::uint64_t j = 0; j < paragraphs; ++j)
    d.text += sentence(h ^ (131 * j), 28) + " " + sentence(h ^ (1 + 137 * j), 12) + "\n";

  // Without noindex, the tag is written only when bits 7 and 8 of the hash are both clear, one
  // combination in four.
  if (noindex) d.directives.meta_robots = {"noindex, follow"};
  else if ((h & 0x180) == 0) d.directives.meta_robots = {"index, follow"};
  d.directives.noindex = noindex;
  d.directives.nofollow = has("directives.nofollow");

  // The image finding only matters once Open Graph tags exist, hence the nesting. A page without a
  // title gets an empty og:title.
  if (!has("social.no_open_graph")) {
    d.og.set("og:title", d.titles.empty() ? std::string() : d.titles[0]);
    d.og.set("og:type", "website");
    if (!has("social.og_missing_image"))
      d.og.set("og:image", "https://" + std::string(kShopHost) + "/media/og/" + std::to_string(i) + ".jpg");
  }
  if (!has("social.no_twitter_card")) d.twitter.set("twitter:card", "summary_large_image");

  if (has("structured_data.contains")) {
    d.structured.json_ld = {R"({"@context":"https://schema.org","@type":"Product","name":")" +
                            std::string(kAdjectives[h % 20]) + R"(","url":")" + url + "\"}"};
    d.structured.types = {"Product", "BreadcrumbList"};
  }
  if ((h >> 30) % 100 < 18) d.meta_keywords = {"outdoor, camping, hiking, gear"};
  d.canonical_relative = has("canonicals.canonical_relative");
  if (!has("accessibility.missing_lang")) d.lang = "en";
  d.charset = "utf-8";
  if (!has("mobile.missing_viewport")) d.viewport = "width=device-width, initial-scale=1";
  // Grouped by i % 97 like duplicate_of, so flagged pages 5 and 102 share one hash. Other pages
  // use their own.
  d.content_hash = hex16(exact_duplicate ? twin_mix(kTwinSeed ^ (kGolden + i % 97)) : h);
  d.toc_links = (h >> 5) % 12;
  d.tables = (h >> 9) & 3;
  d.lists = (h >> 13) & 7;
  d.head_count = 1;
  d.body_count = 1;
  d.has_head = true;
  // Moved last, since d is read up to this point and is unspecified afterwards.
  r.data = std::move(d);
  return r;
}

}  // namespace brinvalk::backend::demo
