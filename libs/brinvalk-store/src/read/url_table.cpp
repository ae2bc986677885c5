#include <array>
#include <unordered_map>

#include "../common/rows.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/read/listing_sql.hpp"
#include "brinvalk/store/schema.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

namespace read {

namespace {
constexpr std::pair<std::string_view, std::string_view> kSortAliases[] = {
    {"address", "url"},
    {"size_bytes", "size"},
    {"crawl_order", "id"},
    {"status_code", "status"},
    {"response_time", "response_ms"},
    {"meta_description", "meta_desc"},
    {"meta_description_length", "meta_desc_len"},
    // The row's key for the column `blocked`, as every table shows it.
    {"blocked_by_robots", "blocked"},
};
}  // namespace

std::optional<std::string_view> computed_sort_index_expression(std::string_view key) {
  // length() counts characters, as the stored lengths of the other headings do.
  if (key == kSortH2Length) return "length(h2)";
  return std::nullopt;
}

std::optional<std::string> computed_sort_expression(std::string_view key) {
  if (auto indexed = computed_sort_index_expression(key)) return std::string(*indexed);
  // A page that went on after its first hop keeps the chain's end in
  // redirect_url; the first hop's target is its redirect link.
  if (key == kSortFirstRedirectUrl)
    return "CASE WHEN redirect_hops>1 THEN COALESCE((SELECT u.url FROM links l JOIN urls u ON u.id=l.to_id"
           " WHERE l.from_id=pages.id AND l.kind=" +
           std::to_string(static_cast<int>(core::LinkKind::Redirect)) +
           " ORDER BY l.rowid LIMIT 1),redirect_url) ELSE redirect_url END";
  // The stored status of a redirected page is its first hop's; a hop back to
  // the page itself stores no redirect_url.
  if (key == kSortFirstRedirectStatus) return "CASE WHEN redirect_url IS NOT NULL OR redirect_hops>0 THEN status END";
  return std::nullopt;
}

std::optional<std::string> resolve_sort_column(std::string_view requested) {
  std::string_view name = requested;
  for (const auto& [alias, column] : kSortAliases)
    if (name == alias) name = column;
  if (name == "id") return std::string(name);
  for (const auto& c : kPageColumns)
    if (c.name == name) return std::string(name);
  return std::nullopt;
}

std::vector<std::string> sort_column_names() {
  std::vector<std::string> names{"id"};
  for (const auto& c : kPageColumns) names.emplace_back(c.name);
  for (const auto& [alias, column] : kSortAliases) names.emplace_back(alias);
  for (auto key : {kSortFirstRedirectUrl, kSortFirstRedirectStatus, kSortH2Length}) names.emplace_back(key);
  return names;
}

bool is_sort_key(std::string_view key) {
  return resolve_sort_column(key).has_value() || computed_sort_expression(key).has_value();
}

std::optional<core::TabId> parse_tab_slug(std::string_view text) {
  auto code = codec::decode_tab_word(text);
  if (!code) return std::nullopt;
  return static_cast<core::TabId>(*code);
}

std::string_view tab_condition(core::TabId tab) {
  using core::TabId;
  switch (tab) {
    case TabId::Internal:
    case TabId::Security:
    case TabId::Url: return "is_internal=1";
    case TabId::External: return "is_internal=0";
    case TabId::ResponseCodes: return "1=1";
    case TabId::Images: return "is_internal=1 AND resource_type=3";
    case TabId::Sitemaps: return "in_sitemap=1";
    case TabId::Logs: return "url IN (SELECT url FROM bot_hits)";
    default: return "is_internal=1 AND resource_type=0";
  }
}

}  // namespace read

namespace read {
namespace {

// The conditions, with their "?" parameters in order, that choose the pages
// of a query's filter (or of its tab when it has none).
void select_by_filter(const UrlQuery& query, std::vector<std::string>& conditions, std::vector<std::string>& params) {
  if (query.filter && !query.filter->empty()) {
    const std::string& filter = *query.filter;
    std::optional<core::TabId> tab;
    if (filter.size() >= 4 && filter.ends_with(".all"))
      tab = parse_tab_slug(std::string_view(filter).substr(0, filter.size() - 4));
    const OverviewFilter* overview = query.finding ? nullptr : find_overview_filter(filter);
    if (overview) {
      conditions.push_back("(" + overview->condition + ")");
    } else if (tab && !query.finding) {
      conditions.push_back("(" + std::string(tab_condition(*tab)) + ")");
    } else {
      conditions.push_back("id IN (SELECT url_id FROM issues WHERE issue_id=?)");
      params.push_back(filter);
      if (!query.excluded_urls.empty()) {
        conditions.push_back("id NOT IN (SELECT id FROM urls WHERE url IN (SELECT value FROM json_each(?)))");
        params.push_back(codec::encode_string_list(query.excluded_urls));
      }
    }
  } else if (query.tab) {
    conditions.push_back("(" + std::string(tab_condition(*query.tab)) + ")");
  }
}

std::string joined_conditions(const std::vector<std::string>& conditions) {
  std::string where;
  for (const auto& c : conditions) where += (where.empty() ? "" : " AND ") + c;
  return where.empty() ? "1=1" : where;
}

// The conditions of a query's listing: its filter's, then its search's.
void select_listing(const UrlQuery& query, std::vector<std::string>& conditions, std::vector<std::string>& params) {
  select_by_filter(query, conditions, params);
  if (!query.search) return;
  auto search = core::trim_unicode_ws(*query.search);
  if (!search.empty() && !like_can_match(search)) {
    conditions.push_back("0");
  } else if (!search.empty()) {
    auto test = contains_test(search);
    std::string sql = "(" + test.sql("url", "?") + " OR " + test.sql("title", "?");
    params.push_back(test.value);
    params.push_back(std::move(test.value));
    if (auto encoded = url_encoded_text(search)) {
      auto url_test = contains_test(*encoded);
      sql += " OR " + url_test.sql("url", "?");
      params.push_back(std::move(url_test.value));
    }
    conditions.push_back(sql + ")");
  }
}

struct ListingOrder {
  std::string sql = "id ASC";
  // The key whose sort index a large file gets: a column, or a computed key
  // built on an indexable expression.
  std::optional<std::string> indexed;
};

core::Result<ListingOrder> listing_order(const UrlQuery& query) {
  ListingOrder order;
  if (!query.sort || query.sort->empty()) return order;
  const char* dir = query.descending ? "DESC" : "ASC";
  if (auto expr = computed_sort_expression(*query.sort)) {
    order.sql = *expr + " " + dir + ", id " + dir;
    if (computed_sort_index_expression(*query.sort)) order.indexed = *query.sort;
    return order;
  }
  auto column = resolve_sort_column(*query.sort);
  if (!column) return unexpected(CoreError::storage("cannot sort by '" + *query.sort + "'"));
  order.sql = *column == "id" ? std::string("id ") + dir : *column + " " + dir + ", id " + dir;
  if (*column != "id") order.indexed = std::move(column);
  return order;
}

core::Status bind_all(sqlite::Statement& st, const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto b = st.bind(static_cast<int>(i + 1), params[i]); !b) return b;
  return {};
}

}  // namespace
}  // namespace read

core::Status CrawlStore::for_each_query_url(const UrlQuery& query, const Visitor<std::string>& visit) {
  // The filter's pages by id: the listing without its search and sort.
  UrlQuery by_id = query;
  by_id.search.reset();
  by_id.sort.reset();
  return for_each_listed_url(by_id, visit);
}

core::Status CrawlStore::ensure_listing_index(const std::optional<std::string>& key) {
  if (!key || page_count() < kSortIndexMinPages) return {};
  {
    std::lock_guard lock(sort_mu_);
    if (sort_indexes_.count(*key) > 0) return {};
  }
  // A handle that only reads sorts without the index rather than take
  // the file's writer lock for it.
  std::lock_guard lock(writer_mu_);
  if (!writer_) return {};
  return ensure_sort_index(writer_, *key);
}

core::Status CrawlStore::for_each_listed_url(const UrlQuery& query, const Visitor<std::string>& visit) {
  if (auto ok = flush(); !ok) return core::unexpected(std::move(ok.error()));
  std::vector<std::string> conditions, params;
  read::select_listing(query, conditions, params);
  auto order = read::listing_order(query);
  if (!order) return unexpected(std::move(order.error()));
  if (auto st = ensure_listing_index(order->indexed); !st) return st;
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT url FROM pages WHERE " + read::joined_conditions(conditions) +
                                  " ORDER BY " + order->sql);
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = read::bind_all(*st, params); !b) return b;
  return st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto url = row.text(0);
    if (!url) return unexpected(std::move(url.error()));
    return visit(*url);
  });
}

core::Result<UrlQueryPage> CrawlStore::query_pages(const UrlQuery& query) {
  std::vector<std::string> conditions;
  std::vector<std::string> params;  // bound in order to the "?" markers
  read::select_listing(query, conditions, params);
  const std::string where = read::joined_conditions(conditions);
  auto order = read::listing_order(query);
  if (!order) return unexpected(std::move(order.error()));
  if (query.limit != 0)
    if (auto st = ensure_listing_index(order->indexed); !st) return unexpected(std::move(st.error()));

  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  auto bind_params = [&](sqlite::Statement& st) { return read::bind_all(st, params); };

  UrlQueryPage page;
  if (conditions.empty()) {
    page.total = page_count();
  } else if (query.known_total) {
    page.total = *query.known_total;
  } else {
    auto st = conn.prepare("SELECT COUNT(*) FROM pages WHERE " + where);
    if (!st) return unexpected(std::move(st.error()));
    if (auto b = bind_params(*st); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = rows::count(*n);
  }
  if (query.limit == 0 || query.offset >= page.total) return page;

  std::vector<std::int64_t> ids;
  {
    std::uint64_t limit = std::min(query.limit, kMaxListingRows);
    auto st = conn.cached("SELECT id FROM pages WHERE " + where + " ORDER BY " + order->sql + " LIMIT " +
                          std::to_string(limit) + " OFFSET " + std::to_string(query.offset));
    if (!st) return unexpected(std::move(st.error()));
    if (auto b = bind_params(*st); !b) return unexpected(std::move(b.error()));
    auto got = rows::collect(*st, [](const sqlite::Row& row) { return row.int64(0); });
    if (!got) return unexpected(std::move(got.error()));
    ids = std::move(*got);
  }
  if (ids.empty()) return page;

  std::string sql = "SELECT " + read::page_select_list() + " FROM pages WHERE id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) sql += ',';
    sql += std::to_string(ids[i]);
  }
  sql += ')';
  auto st = conn.prepare(sql);
  if (!st) return unexpected(std::move(st.error()));
  std::unordered_map<std::int64_t, PageRow> by_id;
  by_id.reserve(ids.size());
  auto done = st->each([&](const sqlite::Row& row) -> core::Status {
    auto r = read::decode_page_row(row);
    if (!r) return unexpected(std::move(r.error()));
    by_id.emplace(r->id, std::move(*r));
    return {};
  });
  if (!done) return unexpected(std::move(done.error()));
  page.rows.reserve(ids.size());
  for (auto id : ids) {
    auto it = by_id.find(id);
    if (it != by_id.end()) page.rows.push_back(std::move(it->second));
  }
  return page;
}

}  // namespace brinvalk::store
