#pragma once
// One `pages` row as the listings read it, and its decoding.
#include <cstdint>
#include <optional>
#include <string>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/sqlite/row.hpp"

namespace brinvalk::store {

struct PageRow {
  std::int64_t id = 0;
  std::string url;
  std::uint16_t status = 0;
  std::optional<std::string> status_text;
  core::ResourceType resource_type = core::ResourceType::Html;
  bool is_internal = false;
  bool is_https = false;
  std::uint32_t depth = 0;
  core::Indexability indexability = core::Indexability::Indexable;
  std::optional<std::string> indexability_reason;
  bool blocked_by_robots = false;  // column `blocked`
  std::uint32_t robots_flags = 0;
  bool in_sitemap = false;
  std::optional<std::string> content_type;
  std::optional<std::string> title;
  std::optional<std::uint32_t> title_len;
  std::optional<std::uint32_t> title_px;
  std::optional<std::string> meta_desc;
  std::optional<std::uint32_t> meta_desc_len;
  std::optional<std::uint32_t> desc_px;
  std::optional<std::string> h1;
  std::optional<std::uint32_t> h1_len;
  std::optional<std::string> h2;
  std::optional<std::string> canonical;
  std::optional<std::string> lang;
  std::optional<std::uint64_t> word_count;
  std::uint64_t size = 0;
  std::uint64_t response_ms = 0;
  std::optional<std::string> content_hash;
  std::uint32_t inlinks = 0;
  std::uint32_t unique_inlinks = 0;
  std::uint32_t outlinks = 0;
  std::uint32_t external_outlinks = 0;
  std::optional<double> link_score;
  std::optional<std::string> redirect_url;
  std::uint32_t redirect_hops = 0;
  std::optional<std::string> duplicate_of;
  std::optional<std::string> near_duplicate_of;
  std::optional<double> near_duplicate_similarity;
  std::optional<double> readability;
  std::optional<std::string> error_kind;
  std::int64_t crawled_at = 0;  // milliseconds since the epoch
  std::optional<std::uint64_t> toc_links;
  std::optional<std::uint64_t> tables;
  std::optional<std::uint64_t> lists;
  // A URL a finding names that has no page (a sitemap file, a URL a sitemap
  // lists off its host, one only bots asked for): only `id` and `url` hold
  // its values, the others read as for a URL that never answered. Not
  // written out: a reader tells it by its empty values.
  bool url_only = false;

  bool operator==(const PageRow&) const = default;
};

namespace read {

// "id," and the page columns joined by ","; built once.
const std::string& page_select_list();

// Decodes a row selected with page_select_list(). Out-of-range integers are
// clamped (counts: negative as 0, low 32 bits kept); a wrong storage class
// fails with the position, the column and the class found.
core::Result<PageRow> decode_page_row(const sqlite::Row& row);

// The row of a URL without a page: its id and URL, no response, unknown type,
// not indexable.
PageRow url_only_row(std::int64_t id, std::string url);

}  // namespace read
}  // namespace brinvalk::store
