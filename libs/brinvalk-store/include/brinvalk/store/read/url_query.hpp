#pragma once
// The URL-table query: a filter or a tab, a search, a sort and a page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/store/read/page_row.hpp"

namespace brinvalk::store {

// The most rows one page of a paged listing holds, whatever the caller asks.
inline constexpr std::uint64_t kMaxListingRows = 100000;

// The page count from which sorting by a column first builds its index.
inline constexpr std::uint64_t kSortIndexMinPages = 20000;

// Sort keys for what a results table shows of a redirect: the first hop's
// target and status, where the stored columns hold the chain's end and its
// length. They sort without an index.
inline constexpr std::string_view kSortFirstRedirectUrl = "first_redirect_url";
inline constexpr std::string_view kSortFirstRedirectStatus = "first_redirect_status";
// The first H2's length in characters, from the stored first H2; it sorts
// by an index on that expression, as the columns do by theirs.
inline constexpr std::string_view kSortH2Length = "h2_len";

struct UrlQuery {
  std::vector<std::string> excluded_urls;  // only with an issue-id filter
  std::optional<std::string> filter;       // overview key, "<tab>.all" or an issue id
  // The filter names an issue: its finding rows select the pages, also where
  // an overview key has the same name, so the list is the one its count gives.
  bool finding = false;
  std::optional<std::string> search;
  std::optional<std::string> sort;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool descending = false;
  std::optional<core::TabId> tab;  // used when the filter is absent or empty
  // The count of an earlier listing of the same selection, the file unchanged
  // since: not counted again.
  std::optional<std::uint64_t> known_total;
};

struct UrlQueryPage {
  std::vector<PageRow> rows;
  std::uint64_t total = 0;  // matching rows before paging
};

namespace read {

// "id" or a page column, after the aliases (address, size_bytes, crawl_order,
// status_code, response_time, meta_description, meta_description_length,
// blocked_by_robots);
// none for anything else, a different letter case included.
std::optional<std::string> resolve_sort_column(std::string_view requested);
// Every sort key query_pages takes: "id", the page columns, the aliases and
// the computed keys.
std::vector<std::string> sort_column_names();
// Whether query_pages takes the key: a column, an alias or a computed key.
bool is_sort_key(std::string_view key);

// The ORDER BY expression of a computed key (kSortFirstRedirectUrl,
// kSortFirstRedirectStatus, kSortH2Length); none for any other key.
std::optional<std::string> computed_sort_expression(std::string_view key);
// The expression a computed key's sort index is built on; none for a key
// that sorts without one.
std::optional<std::string_view> computed_sort_index_expression(std::string_view key);

// One of the 30 tab slugs, matched exactly.
std::optional<core::TabId> parse_tab_slug(std::string_view text);

// The base condition of a tab's table, over the columns of `pages`.
std::string_view tab_condition(core::TabId tab);

}  // namespace read
}  // namespace brinvalk::store
