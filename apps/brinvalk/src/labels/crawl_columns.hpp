#pragma once
// The 61 columns of the crawl table and the text of each cell of a page.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::desktop::ui {

enum class CrawlColumn : std::uint8_t {
  address, content_type, status_code, status, indexability, indexability_status, title, title_len, title_px,
  meta_description, meta_desc_len, meta_desc_px, h1, h1_len, h2, h2_len, word_count, in_page_anchors, tables,
  lists, size, response_time, depth, inlinks, unique_inlinks, outlinks, external_outlinks, link_score, canonical,
  meta_robots, hash, redirect_url, redirect_type, lang, image_alt, crawled, sentences, readability,
  closest_similarity, near_duplicates, hreflang, structured_types, og_title, twitter_card, viewport, in_sitemap,
  header, cookie, main_keyword, meta_keywords, search_results, extracted, script_results, lcp, lcp_element, cls,
  tbt, fcp, ttfb, page_weight, requests,
};
inline constexpr std::size_t kCrawlColumnCount = 61;

// "address", "content_type", … as in the enumeration.
std::string_view column_name(CrawlColumn c);
// The translated header ("crawl.col." + name).
std::string column_header(CrawlColumn c);

// The cell's text; a column outside the table shows the address.
std::string cell_text(const core::PageRecord& page, CrawlColumn column);

// The content type implied by a resource kind (none: empty).
std::string resource_kind_content_type(core::ResourceType kind);
// "Blocked by robots.txt", the stored status text, or "No Response".
std::string status_text(const core::PageRecord& page);

}  // namespace brinvalk::desktop::ui

namespace brinvalk::desktop::i18n {

// The stored English reason, translated; any other text unchanged.
std::string indexability_reason_label(std::string_view reason);

}  // namespace brinvalk::desktop::i18n
