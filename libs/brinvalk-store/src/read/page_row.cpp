/*
 * Turns rows of the pages table into PageRow values. The select list and the decoder are a pair:
 * columns are read by position, so the decoder's reads must follow id and then kPageColumns in
 * their order. A listed URL without a page gets its row from the id and text alone.
 */
#include "brinvalk/store/read/page_row.hpp"

#include "brinvalk/store/schema.hpp"

namespace brinvalk::store::read {

namespace {

// Negative values become 0 before the cast, so -1 does not turn into 4294967295.
std::uint32_t count32(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint32_t>(v); }
std::uint64_t count64(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// Keeps NULL apart from a stored 0: NULL stays nullopt and f is not run. T occurs only in the
// return type, so each call must name it.
template <class T, class F>
std::optional<T> opt_map(const std::optional<std::int64_t>& v, F f) {
  if (!v) return std::nullopt;
  return f(*v);
}

}  // namespace

// Built once, on the first call; the returned reference stays valid afterwards.
const std::string& page_select_list() {
  static const std::string list = [] {
    std::string s = "id";
    for (const auto& c : kPageColumns) {
      s += ',';
      s += c.name;
    }
    return s;
  }();
  return list;
}

core::Result<PageRow> decode_page_row(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  PageRow p;
  p.id = r.int64();
  p.url = r.text();
  std::int64_t status = r.int64();
  // Clamped before narrowing: 70000 becomes 65535, where a bare cast would give 4464.
  p.status = static_cast<std::uint16_t>(status < 0 ? 0 : status > 65535 ? 65535 : status);
  p.status_text = r.opt_text();
  std::int64_t rt = r.int64();
  // Numbers outside 0 to 8 are read as 8.
  p.resource_type = static_cast<core::ResourceType>(rt >= 0 && rt <= 8 ? rt : 8);
  p.is_internal = r.int64() != 0;
  p.is_https = r.int64() != 0;
  p.depth = count32(r.int64());
  p.indexability = r.int64() == 0 ? core::Indexability::Indexable : core::Indexability::NonIndexable;
  p.indexability_reason = r.opt_text();
  p.blocked_by_robots = r.int64() != 0;
  p.robots_flags = count32(r.int64());
  p.in_sitemap = r.int64() != 0;
  p.content_type = r.opt_text();
  p.title = r.opt_text();
  p.title_len = opt_map<std::uint32_t>(r.opt_int64(), count32);
  p.title_px = opt_map<std::uint32_t>(r.opt_int64(), count32);
  p.meta_desc = r.opt_text();
  p.meta_desc_len = opt_map<std::uint32_t>(r.opt_int64(), count32);
  p.desc_px = opt_map<std::uint32_t>(r.opt_int64(), count32);
  p.h1 = r.opt_text();
  p.h1_len = opt_map<std::uint32_t>(r.opt_int64(), count32);
  p.h2 = r.opt_text();
  p.canonical = r.opt_text();
  p.lang = r.opt_text();
  p.word_count = opt_map<std::uint64_t>(r.opt_int64(), count64);
  p.size = count64(r.int64());
  p.response_ms = count64(r.int64());
  p.content_hash = r.opt_text();
  p.inlinks = count32(r.int64());
  p.unique_inlinks = count32(r.int64());
  p.outlinks = count32(r.int64());
  p.external_outlinks = count32(r.int64());
  p.link_score = r.opt_real();
  p.redirect_url = r.opt_text();
  p.redirect_hops = count32(r.int64());
  p.duplicate_of = r.opt_text();
  p.near_duplicate_of = r.opt_text();
  p.near_duplicate_similarity = r.opt_real();
  p.readability = r.opt_real();
  p.error_kind = r.opt_text();
  p.crawled_at = r.int64();
  p.toc_links = opt_map<std::uint64_t>(r.opt_int64(), count64);
  p.tables = opt_map<std::uint64_t>(r.opt_int64(), count64);
  p.lists = opt_map<std::uint64_t>(r.opt_int64(), count64);
  // Read errors are checked once, after the last column, so a partly decoded row is not returned.
  if (!r.ok()) return core::unexpected(r.take_error());
  return p;
}

PageRow url_only_row(std::int64_t id, std::string url) {
  PageRow p;
  p.id = id;
  // Must be tested before the move below empties url.
  p.is_https = url.starts_with("https:");
  p.url = std::move(url);
  p.resource_type = core::ResourceType::Unknown;
  p.indexability = core::Indexability::NonIndexable;
  p.url_only = true;
  return p;
}

}  // namespace brinvalk::store::read
