#include <algorithm>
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

// The conditions, with their "?" parameters in order, that choose a listing's
// rows. They read only `id`, `url` and `title` when `url_only` is set: a
// finding's filter, whose URLs without a page (a sitemap file, a URL a
// sitemap lists off its host, one only bots asked for) are listed too, as
// its count counts them.
struct Selection {
  std::vector<std::string> conditions;
  std::vector<std::string> params;
  // The finding's id; its condition and parameter come first, and the URLs
  // without a page are read from its rows without them.
  std::optional<std::string> url_only;
};

// A finding's URLs without a page, with the columns its selection reads; its
// "?" is the finding's id. Read from the finding's rows, whatever the planner
// guesses of a small file: never a walk over every known URL.
constexpr std::string_view kUrlOnlySource =
    "(SELECT u.id AS id,u.url AS url,NULL AS title FROM (SELECT DISTINCT url_id FROM issues WHERE issue_id=?) i"
    " CROSS JOIN urls u ON u.id=i.url_id WHERE NOT EXISTS(SELECT 1 FROM pages p WHERE p.id=i.url_id))";

void select_by_filter(const UrlQuery& query, Selection& sel) {
  auto& conditions = sel.conditions;
  auto& params = sel.params;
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
      sel.url_only = filter;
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
Selection select_listing(const UrlQuery& query) {
  Selection sel;
  auto& conditions = sel.conditions;
  auto& params = sel.params;
  select_by_filter(query, sel);
  if (!query.search) return sel;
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
  return sel;
}

struct ListingOrder {
  std::string sql = "id ASC";
  // The key whose sort index a large file gets: a column, or a computed key
  // built on an indexable expression.
  std::optional<std::string> indexed;
  // The sort key before the id (none when the id alone orders), its value on
  // a URL without a page, and the direction.
  std::string key;
  std::string url_only_key = "NULL";
  std::string dir = "ASC";
};

core::Result<ListingOrder> listing_order(const UrlQuery& query) {
  ListingOrder order;
  if (!query.sort || query.sort->empty()) return order;
  const char* dir = query.descending ? "DESC" : "ASC";
  order.dir = dir;
  if (auto expr = computed_sort_expression(*query.sort)) {
    order.sql = *expr + " " + dir + ", id " + dir;
    order.key = *expr;
    if (computed_sort_index_expression(*query.sort)) order.indexed = *query.sort;
    return order;
  }
  auto column = resolve_sort_column(*query.sort);
  if (!column) return unexpected(CoreError::storage("cannot sort by '" + *query.sort + "'"));
  order.sql = *column == "id" ? std::string("id ") + dir : *column + " " + dir + ", id " + dir;
  if (*column != "id") {
    order.key = *column;
    if (*column == "url") order.url_only_key = "url";
    order.indexed = std::move(column);
  }
  return order;
}

// The conditions of the URLs without a page: the finding's own is their source.
std::string url_only_where(const Selection& sel) {
  return joined_conditions(std::vector<std::string>(sel.conditions.begin() + 1, sel.conditions.end()));
}

// The statement of a listing's rows: `page_columns` of the pages, starting
// with the id, and with `url_only_columns` of a finding's URLs without a page
// (the same number of columns), ordered together; `tail` is its LIMIT.
std::string listing_sql(const Selection& sel, const ListingOrder& order, std::string_view page_columns,
                        std::string_view url_only_columns, std::string_view tail = {}) {
  const std::string where = joined_conditions(sel.conditions);
  std::string sql = "SELECT " + std::string(page_columns);
  if (!sel.url_only) return sql + " FROM pages WHERE " + where + " ORDER BY " + order.sql + std::string(tail);
  // A compound orders by result columns: the key goes last.
  const auto key_column = std::count(page_columns.begin(), page_columns.end(), ',') + 2;
  if (!order.key.empty()) sql += "," + order.key;
  sql += " FROM pages WHERE " + where + " UNION ALL SELECT " + std::string(url_only_columns);
  if (!order.key.empty()) sql += "," + order.url_only_key;
  sql += " FROM " + std::string(kUrlOnlySource) + " WHERE " + url_only_where(sel) + " ORDER BY ";
  if (!order.key.empty()) sql += std::to_string(key_column) + " " + order.dir + ", ";
  return sql + "1 " + order.dir + std::string(tail);
}

// A compound listing binds the pages' parameters, then the source's and the
// rest of the pages' for the URLs without a page.
std::vector<std::string> listing_params(const Selection& sel) {
  std::vector<std::string> params = sel.params;
  if (!sel.url_only) return params;
  params.push_back(*sel.url_only);
  params.insert(params.end(), sel.params.begin() + 1, sel.params.end());
  return params;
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
  const auto sel = read::select_listing(query);
  auto order = read::listing_order(query);
  if (!order) return unexpected(std::move(order.error()));
  if (auto st = ensure_listing_index(order->indexed); !st) return st;
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(read::listing_sql(sel, *order, "id,url", "id,url"));
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = read::bind_all(*st, read::listing_params(sel)); !b) return b;
  return st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto url = row.text(1);
    if (!url) return unexpected(std::move(url.error()));
    return visit(*url);
  });
}

core::Result<UrlQueryPage> CrawlStore::query_pages(const UrlQuery& query) {
  const auto sel = read::select_listing(query);
  const auto params = read::listing_params(sel);  // bound in order to the "?" markers
  auto order = read::listing_order(query);
  if (!order) return unexpected(std::move(order.error()));
  if (query.limit != 0)
    if (auto st = ensure_listing_index(order->indexed); !st) return unexpected(std::move(st.error()));

  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  auto bind_params = [&](sqlite::Statement& st) { return read::bind_all(st, params); };

  UrlQueryPage page;
  if (sel.conditions.empty()) {
    page.total = page_count();
  } else if (query.known_total) {
    page.total = *query.known_total;
  } else {
    const std::string where = read::joined_conditions(sel.conditions);
    std::string sql = "SELECT COUNT(*) FROM pages WHERE " + where;
    if (sel.url_only)
      sql = "SELECT (" + sql + ")+(SELECT COUNT(*) FROM " + std::string(read::kUrlOnlySource) + " WHERE " +
            read::url_only_where(sel) + ")";
    auto st = conn.prepare(sql);
    if (!st) return unexpected(std::move(st.error()));
    if (auto b = bind_params(*st); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = rows::count(*n);
  }
  if (query.limit == 0 || query.offset >= page.total) return page;

  // The page's ids in order; a URL without a page comes with its text.
  using Listed = std::pair<std::int64_t, std::optional<std::string>>;
  std::vector<Listed> ids;
  {
    std::uint64_t limit = std::min(query.limit, kMaxListingRows);
    const std::string tail = " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(query.offset);
    auto st = conn.cached(read::listing_sql(sel, *order, "id,NULL", "id,url", tail));
    if (!st) return unexpected(std::move(st.error()));
    if (auto b = bind_params(*st); !b) return unexpected(std::move(b.error()));
    auto got = rows::collect(*st, [](const sqlite::Row& row) -> core::Result<Listed> {
      auto id = row.int64(0);
      if (!id) return unexpected(std::move(id.error()));
      auto url = row.opt_text(1);
      if (!url) return unexpected(std::move(url.error()));
      return Listed(*id, std::move(*url));
    });
    if (!got) return unexpected(std::move(got.error()));
    ids = std::move(*got);
  }
  if (ids.empty()) return page;

  std::string sql = "SELECT " + read::page_select_list() + " FROM pages WHERE id IN (";
  bool any_page = false;
  for (const auto& [id, url] : ids) {
    if (url) continue;
    if (any_page) sql += ',';
    any_page = true;
    sql += std::to_string(id);
  }
  sql += ')';
  std::unordered_map<std::int64_t, PageRow> by_id;
  if (any_page) {
    auto st = conn.prepare(sql);
    if (!st) return unexpected(std::move(st.error()));
    by_id.reserve(ids.size());
    auto done = st->each([&](const sqlite::Row& row) -> core::Status {
      auto r = read::decode_page_row(row);
      if (!r) return unexpected(std::move(r.error()));
      by_id.emplace(r->id, std::move(*r));
      return {};
    });
    if (!done) return unexpected(std::move(done.error()));
  }
  page.rows.reserve(ids.size());
  for (auto& [id, url] : ids) {
    if (url) {
      page.rows.push_back(read::url_only_row(id, std::move(*url)));
      continue;
    }
    auto it = by_id.find(id);
    if (it != by_id.end()) page.rows.push_back(std::move(it->second));
  }
  return page;
}

}  // namespace brinvalk::store
