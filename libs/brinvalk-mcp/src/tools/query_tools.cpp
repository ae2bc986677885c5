// Reading an open crawl's URLs: pages of the pages table (or of the bot-hit
// view), everything about one URL, and its links page by page.
#include <algorithm>
#include <array>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/mcp/input_checks.hpp"
#include "brinvalk/mcp/job_answers.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/plugin_values.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/store/codec/records_json.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
using service::OpenCrawlHandle;

// The keys of the pages-table row that a client may ask for (not its last three).
constexpr std::array<std::string_view, 42> kColumns = {
    "id",        "url",          "status",        "status_text",   "resource_type",     "is_internal",
    "is_https",  "depth",        "indexability",  "indexability_reason", "blocked_by_robots", "robots_flags",
    "in_sitemap", "content_type", "title",        "title_len",     "title_px",          "meta_desc",
    "meta_desc_len", "desc_px",  "h1",            "h1_len",        "h2",                "canonical",
    "lang",      "word_count",   "size",          "response_ms",   "content_hash",      "inlinks",
    "unique_inlinks", "outlinks", "external_outlinks", "link_score", "redirect_url",    "redirect_hops",
    "duplicate_of", "near_duplicate_of", "near_duplicate_similarity", "readability", "error_kind", "crawled_at"};
// These names are returned without a check, so each must also stand in kColumns. query_urls looks
// them up as keys of the serialised row and silently skips one that it does not find.
constexpr std::array<std::string_view, 6> kDefaultColumns = {"url", "status", "indexability", "title", "depth", "inlinks"};

tl::expected<std::vector<std::string>, std::string> checked_columns(const std::optional<std::vector<std::string>>& given) {
  if (!given) return std::vector<std::string>(kDefaultColumns.begin(), kDefaultColumns.end());
  // Tested before the names are checked, so "all" wins over whatever stands beside it: ["all",
  // "nope"] gives all 42 columns and no error.
  if (std::find(given->begin(), given->end(), "all") != given->end())
    return std::vector<std::string>(kColumns.begin(), kColumns.end());
  // Names must match exactly, with case and spaces. The first unknown one refuses the whole list,
  // and the error names the valid columns so that the client can correct itself.
  for (const auto& c : *given)
    if (std::find(kColumns.begin(), kColumns.end(), c) == kColumns.end()) {
      std::string text = "unknown column '" + c + "'. Valid columns: ";
      for (std::size_t i = 0; i < kColumns.size(); ++i) text += (i ? ", " : "") + std::string(kColumns[i]);
      return tl::unexpected(std::move(text));
    }
  return *given;
}

json::Value imported_value(const std::vector<service::queries::ImportedValue>& cells, std::size_t clip) {
  json::Value::Array out;
  for (const auto& c : cells)
    out.push_back(json::Value::Object{{"source", c.source},
                                      {"column", c.column},
                                      {"text", c.text},
                                      {"number", c.number ? json::Value(*c.number) : json::Value()}});
  // The array is wrapped into a value first because the clipping works on a JSON value. The clip
  // length is the caller's: 200 for table rows, 300 for the details of one URL.
  json::Value v(std::move(out));
  truncate_json_strings(v, clip);
  return v;
}

// What a page of the pages table needs from the crawl, read in one job.
struct TablePage {
  store::UrlQueryPage page;
  // Each import source by name with its columns. Empty when the crawl has no imports, and then
  // `imported` is empty as well.
  std::vector<std::pair<std::string, std::vector<store::ImportColumn>>> sources;
  // Entry i belongs to page.rows[i]. The list is either empty or as long as the rows, so a reader
  // must test the index first.
  std::vector<std::vector<service::queries::ImportedValue>> imported;  // per row
};

asio::awaitable<ToolOutcome> bot_hits_page(ToolContext c, std::string id, QueryUrlsParams p, std::uint64_t offset,
                                           std::uint64_t limit) {
  // The text of the filter is turned into a kind here, before the crawl is read, so a wrong one is
  // refused early.
  auto kind = parse_bot_hits_filter(p.filter ? std::optional<std::string_view>(*p.filter) : std::nullopt);
  if (!kind) co_return tl::unexpected(std::move(kind.error()));
  if (p.sort_by)
    if (auto known = check_sort_key(*p.sort_by, true); !known) co_return tl::unexpected(std::move(known.error()));
  // The page and the counts are read in one job on the same handle, and a failure of either fails
  // the whole answer.
  auto job = [p, kind = *kind, offset, limit](OpenCrawlHandle& h)
      -> service::Result<std::pair<store::BotUrlPage, store::LogFilterCounts>> {
    // The cast passes the number on as it is, so the parsed kind and BotHitFilter must number
    // their values alike.
    auto page = h.store->query_bot_urls(static_cast<store::log::BotHitFilter>(kind), p.bot, p.sort_by,
                                        p.sort_desc.value_or(false), offset, limit);
    if (!page) return service::unexpected(service::error::from_store_error(page.error()));
    // The counts take no arguments: neither the bot, the filter nor the page narrows them, so they
    // can be larger than `total`.
    auto counts = h.store->log_filter_counts();
    if (!counts) return service::unexpected(service::error::from_store_error(counts.error()));
    return std::pair{std::move(*page), *counts};
  };
  auto read = co_await on_open_crawl(c, id, std::move(job));
  if (!read) co_return tool_error(read.error());
  // The names refer into `read`, which stays in the coroutine frame, so the page is not copied.
  const auto& [page, n] = *read;
  json::Value::Array rows;
  for (const auto& r : page.rows)
    rows.push_back(json::Value::Object{
        {"url", r.url},
        {"matched", r.matched},
        {"status", r.status ? json::Value(static_cast<std::uint64_t>(*r.status)) : json::Value()},
        {"indexability", r.indexability ? json::Value(static_cast<std::uint64_t>(*r.indexability)) : json::Value()},
        {"hits", r.hits},
        {"googlebot", r.googlebot},
        {"other_search", r.other_search},
        {"ai", r.ai},
        {"last", r.last ? json::Value(core::format_instant(*r.last)) : json::Value()},
        {"errors", r.errors},
        {"redirects", r.redirects}});
  // Taken before the rows are moved into the answer; next_offset works from the rows that really
  // came, not from the limit asked for.
  const std::uint64_t returned = rows.size();
  json::Value answer = json::Value::Object{{"crawl_id", id}, {"tab", "logs"}};
  // The filter and the bot are echoed as the client wrote them, or as null when absent.
  answer.set("filter", p.filter ? json::Value(*p.filter) : json::Value());
  answer.set("bot", p.bot ? json::Value(*p.bot) : json::Value());
  answer.set("total", page.total);
  answer.set("offset", offset);
  answer.set("limit", limit);
  answer.set("next_offset", next_offset(offset, returned, page.total));
  answer.set("counts", json::Value::Object{{"all", n.all},
                                           {"ai", n.ai},
                                           {"search", n.search},
                                           {"not_in_crawl", n.not_in_crawl},
                                           {"never_hit", n.never_hit},
                                           {"bot_error", n.bot_error},
                                           {"bot_redirect", n.bot_redirect},
                                           {"hit_not_indexable", n.hit_not_indexable},
                                           {"hit_despite_robots", n.hit_despite_robots}});
  answer.set("rows", std::move(rows));
  answer.set("note",
             "Filter ids: logs.all (or all), logs.bot_error, logs.hit_not_in_crawl, logs.hit_despite_robots, "
             "logs.indexable_never_hit, hit_by_ai, hit_by_search, bot_redirect, hit_not_indexable.");
  co_return answer;
}

// A finding of the server logs: its URLs are those bots asked for, crawled or
// not, so the Bot hits table lists them all (as list_filters counts them),
// where the pages table would leave out the URLs the crawl never met.
bool is_log_finding(std::string_view filter) {
  // The filter arrives as typed, so it is trimmed for the lookup. An unknown id gives a null
  // definition and so false, which leaves it to the pages table path to refuse.
  const auto* def = analysis::find_filter(core::trim_unicode_ws(filter));
  return def && def->is_issue && def->tab == core::TabId::Logs;
}

asio::awaitable<ToolOutcome> query_urls(ToolContext c, QueryUrlsParams p) {
  const std::string id = trimmed(p.crawl_id);
  std::optional<core::TabId> tab;
  if (p.tab) {
    auto parsed = parse_choice<core::TabId>("tab", *p.tab);
    if (!parsed) co_return tl::unexpected(std::move(parsed.error()));
    tab = *parsed;
  }
  const std::uint64_t offset = p.offset.value_or(0);
  const std::uint64_t limit = page_limit(p.limit, 50, 200);
  // The bot-hit view is chosen in two ways: by the logs tab, whatever the filter, or by a log
  // finding with no tab at all. A log finding together with another tab stays with the pages
  // table. An empty `tab` compares unequal to Logs. The bot-hit view does not read `columns` or
  // `search`.
  if (tab == core::TabId::Logs || (!tab && p.filter && is_log_finding(*p.filter)))
    co_return co_await bot_hits_page(c, id, std::move(p), offset, limit);

  // Checked before the job is made, so a misspelt column costs no read of the crawl.
  auto columns = checked_columns(p.columns);
  if (!columns) co_return tl::unexpected(std::move(columns.error()));
  store::UrlQuery query;
  query.tab = tab;
  // A filter of nothing but spaces counts as no filter and does not reach the id check.
  if (p.filter && !core::trim_unicode_ws(*p.filter).empty()) {
    if (auto known = check_filter_id(*p.filter); !known) co_return tl::unexpected(std::move(known.error()));
    query.filter = p.filter;
  }
  if (p.search && !p.search->empty()) query.search = p.search;
  if (p.sort_by && !p.sort_by->empty())
    if (auto known = check_sort_key(*p.sort_by); !known) co_return tl::unexpected(std::move(known.error()));
  query.sort = p.sort_by;
  query.descending = p.sort_desc.value_or(false);
  query.offset = offset;
  query.limit = limit;
  // The job holds its own copy of the query. Rows, import sources and imported values come from
  // one job, so they belong together.
  auto job = [svc = c.service, query](OpenCrawlHandle& h) -> service::Result<TablePage> {
    TablePage out;
    auto page = service::queries::query_urls(*svc, h, query);
    if (!page) return service::unexpected(page.error());
    out.page = std::move(*page);
    auto sources = h.store->list_import_sources();
    if (!sources) return service::unexpected(service::error::from_store_error(sources.error()));
    // Without imports the lookup per row is skipped; both lists stay empty, and the answer gets
    // neither `imported` nor `imported_columns`.
    if (sources->empty()) return out;
    for (const auto& s : *sources) {
      auto cols = h.store->import_columns(s.name);
      if (!cols) return service::unexpected(service::error::from_store_error(cols.error()));
      out.sources.emplace_back(s.name, std::move(*cols));
    }
    // There is one lookup for each row of the page, so the page limit also bounds this work. A
    // failed lookup ends the job instead of skipping the row, which would shift all later entries
    // against their rows.
    for (const auto& row : out.page.rows) {
      auto values = service::queries::imported_values(h, row.url);
      if (!values) return service::unexpected(values.error());
      out.imported.push_back(std::move(*values));
    }
    return out;
  };
  auto read = co_await on_open_crawl(c, id, std::move(job));
  if (!read) co_return tool_error(read.error());

  json::Value::Array rows;
  for (std::size_t i = 0; i < read->page.rows.size(); ++i) {
    // The row is serialised whole and the requested columns are then picked by key, so the column
    // names are tied to the JSON keys of the row.
    auto full = json::to_value(read->page.rows[i]);
    if (!full) co_return tl::unexpected("internal error: could not serialise result: " + full.error().message);
    json::Value row = json::Value::object();
    for (const auto& col : *columns) {
      const json::Value* v = full->find(col);
      // A missing or null column is left out, so an absent key in the answer means no value. The
      // last test keeps a column that was asked for twice from being set twice.
      if (v && !v->is_null() && !row.find(col)) row.set(col, *v);
    }
    // Clipped before `imported` is added, because that part brings its own, shorter limit.
    truncate_json_strings(row, 300);
    if (i < read->imported.size() && !read->imported[i].empty()) row.set("imported", imported_value(read->imported[i], 200));
    rows.push_back(std::move(row));
  }
  const std::uint64_t returned = rows.size();
  json::Value answer = json::Value::Object{{"crawl_id", id}, {"total", read->page.total}};
  answer.set("offset", offset);
  answer.set("returned", returned);
  answer.set("next_offset", next_offset(offset, returned, read->page.total));
  answer.set("rows", std::move(rows));
  // The columns of every source are listed even when no row on this page has imported values, so
  // the client can see what exists.
  if (!read->sources.empty()) {
    json::Value::Array sources;
    for (const auto& [name, cols] : read->sources) {
      json::Value::Array list;
      for (const auto& col : cols) list.push_back(json::Value::Object{{"name", col.name}, {"numeric", col.numeric}});
      sources.push_back(json::Value::Object{{"source", name}, {"columns", std::move(list)}});
    }
    answer.set("imported_columns", std::move(sources));
  }
  co_return answer;
}

json::Value link_rows(const std::vector<core::Link>& links, std::size_t n) {
  json::Value::Array rows;
  // Stops at n or at the end of the links, whichever comes first. A link that cannot be serialised
  // is skipped, so the result may hold fewer than n.
  for (std::size_t i = 0; i < links.size() && i < n; ++i)
    if (auto v = json::to_value(links[i])) rows.push_back(std::move(*v));
  return json::Value(std::move(rows));
}

asio::awaitable<ToolOutcome> links(ToolContext c, LinksParams p, store::LinkDirection direction) {
  const std::string id = trimmed(p.crawl_id);
  const std::string url = trimmed(p.url);
  const std::uint64_t offset = p.offset.value_or(0);
  const std::uint64_t limit = page_limit(p.limit, 50, 200);
  auto job = [url, direction, offset, limit](OpenCrawlHandle& h) -> service::Result<store::LinksPage> {
    // The URL is first turned into the form the store uses, since the link query runs on that
    // form; get_url_details does the same.
    auto stored = store::url_as_stored(*h.store, url);
    if (!stored) return service::unexpected(service::error::from_store_error(stored.error()));
    auto page = h.store->query_links(*stored, direction, offset, limit);
    if (!page) return service::unexpected(service::error::from_store_error(page.error()));
    return std::move(*page);
  };
  auto page = co_await on_open_crawl(c, id, std::move(job));
  if (!page) co_return tool_error(page.error());
  // The store has already applied the limit, so all rows of the page are passed on here.
  auto rows = link_rows(page->rows, page->rows.size());
  // The answer repeats the URL as the client gave it, not the stored form. The total is signed and
  // is raised to at least 0 before the cast: -1 would otherwise become 18446744073709551615.
  co_return links_page_answer(id, p.url, direction == store::LinkDirection::Inbound ? "in" : "out",
                              std::move(rows.as_array()), static_cast<std::uint64_t>(std::max<std::int64_t>(page->total, 0)),
                              offset);
}

asio::awaitable<ToolOutcome> get_inlinks(ToolContext c, LinksParams p) {
  co_return co_await links(std::move(c), std::move(p), store::LinkDirection::Inbound);
}
asio::awaitable<ToolOutcome> get_outlinks(ToolContext c, LinksParams p) {
  co_return co_await links(std::move(c), std::move(p), store::LinkDirection::Outbound);
}

// Everything the crawl holds about one URL, read in one job.
struct PageDetail {
  core::PageRecord record;
  // May be absent even though the record exists; the answer then shows a null row.
  std::optional<store::PageRow> row;
  std::vector<core::Issue> issues;
  // Each holds at most 200 links but carries the total for its direction, which the answer reports
  // beside a smaller sample.
  store::LinksPage inlinks, outlinks;
  std::vector<service::plugins::PluginColumnValue> plugin_columns;
  std::vector<service::queries::ImportedValue> imported;
};

asio::awaitable<ToolOutcome> get_url_details(ToolContext c, UrlDetailsParams p) {
  const std::string id = trimmed(p.crawl_id);
  const std::string url = trimmed(p.url);
  // Absent gives 10, and 500 is cut to 50. With 0 the samples are empty, but the totals are still
  // reported.
  const std::size_t sample = std::min<std::uint64_t>(p.link_sample.value_or(10), 50);
  auto job = [svc = c.service, given = url](OpenCrawlHandle& h) -> service::Result<PageDetail> {
    auto store_error = [](const core::CoreError& e) { return service::unexpected(service::error::from_store_error(e)); };
    PageDetail d;
    auto stored = store::url_as_stored(*h.store, given);
    if (!stored) return store_error(stored.error());
    // From here on `url` is the stored form used for every read, while `given` is kept for the
    // error text so that the client sees its own URL.
    const std::string& url = *stored;
    auto record = h.store->page_record_by_url(url);
    if (!record) return store_error(record.error());
    // Two levels are told apart: a failed read was handled above, while an empty result means that
    // the crawl does not have this URL. Stopping here spares an unknown URL all the reads below.
    if (!*record) return service::unexpected(service::ServiceError::not_found(given + " is not in this crawl"));
    d.record = std::move(**record);
    auto row = h.store->page_row_by_url(url);
    if (!row) return store_error(row.error());
    // The inner optional is kept as it is: unlike a missing record, a missing row is no error.
    d.row = std::move(*row);
    auto issues = h.store->issues_for_url(url);
    if (!issues) return store_error(issues.error());
    d.issues = std::move(*issues);
    // 200 rows are enough for the largest sample, which is 50.
    auto in = h.store->query_links(url, store::LinkDirection::Inbound, 0, 200);
    if (!in) return store_error(in.error());
    d.inlinks = std::move(*in);
    auto out = h.store->query_links(url, store::LinkDirection::Outbound, 0, 200);
    if (!out) return store_error(out.error());
    d.outlinks = std::move(*out);
    auto plugin_columns = service::plugins::plugin_column_values(*svc, h, url);
    if (!plugin_columns) return service::unexpected(plugin_columns.error());
    d.plugin_columns = std::move(*plugin_columns);
    auto imported = service::queries::imported_values(h, url);
    if (!imported) return service::unexpected(imported.error());
    d.imported = std::move(*imported);
    return d;
  };
  auto detail = co_await on_open_crawl(c, id, std::move(job));
  if (!detail) co_return tool_error(detail.error());

  // The bulky parts never reach the client.
  auto& record = detail->record;
  // This has to happen before the record is serialised, or page bodies and screenshots would be
  // turned into JSON only to be cut down afterwards.
  record.fetch.request_headers.clear();
  record.fetch.body.clear();
  record.fetch.rendered_html.reset();
  record.fetch.screenshot_png.reset();
  auto total = [](const store::LinksPage& page) { return static_cast<std::uint64_t>(std::max<std::int64_t>(page.total, 0)); };
  // The crawler moves a page's links into the link rows before it stores the
  // record, so the record's list is empty: the page's rows are its links.
  std::uint64_t link_count = 0;
  if (record.data) {
    // The count must be taken before the list is cleared on the next line. An empty list with 340
    // stored outlinks gives 340; a list of 12 gives 12. A record without data keeps 0.
    link_count = record.data->links.empty() ? total(detail->outlinks) : record.data->links.size();
    // The links are dropped from the record because the answer shows them as a count and as a
    // sample of outlinks.
    record.data->links.clear();
  }
  auto record_value = json::to_value(record);
  if (!record_value) co_return tl::unexpected("internal error: could not serialise result: " + record_value.error().message);
  // The array cap is applied to the record alone. Over the whole answer it would also cut a link
  // sample of 50 down to 25.
  cap_json_arrays(*record_value, 25);
  truncate_json_strings(*record_value, 500);
  // Stays null when the crawl has no row for this URL.
  json::Value row_value;
  if (detail->row) {
    auto v = json::to_value(*detail->row);
    if (!v) co_return tl::unexpected("internal error: could not serialise result: " + v.error().message);
    row_value = std::move(*v);
    truncate_json_strings(row_value, 300);
  }
  json::Value::Array issues;
  // The store keeps a missing detail as an empty text; get_issue_urls shows it as null too.
  for (const auto& i : detail->issues)
    issues.push_back(json::Value::Object{{"issue_id", i.issue_id},
                                         {"url", i.url},
                                         {"detail", i.detail && !i.detail->empty() ? json::Value(*i.detail) : json::Value()}});
  json::Value answer = json::Value::Object{{"crawl_id", id}, {"url", p.url}};
  answer.set("row", std::move(row_value));
  answer.set("record", std::move(*record_value));
  answer.set("page_links_in_record", link_count);
  answer.set("issues", std::move(issues));
  answer.set("imported", imported_value(detail->imported, 300));
  // The total covers all links of the direction, and the sample is the first few of them in the
  // order of the store.
  answer.set("inlinks", json::Value::Object{{"total", total(detail->inlinks)}, {"sample", link_rows(detail->inlinks.rows, sample)}});
  answer.set("outlinks", json::Value::Object{{"total", total(detail->outlinks)}, {"sample", link_rows(detail->outlinks.rows, sample)}});
  json::Value::Array plugin_columns;
  // The values are moved out of `detail`, whose plugin columns are not read again.
  for (auto& v : detail->plugin_columns)
    plugin_columns.push_back(json::Value::Object{
        {"plugin_id", v.plugin_id}, {"column", v.column}, {"label", v.label}, {"value", std::move(v.value)}});
  answer.set("plugin_columns", std::move(plugin_columns));
  // This last pass reaches the parts that were not clipped so far: issue details, link samples and
  // plugin values.
  truncate_json_strings(answer, 500);
  co_return answer;
}

}  // namespace

// The two link tools share one parameter type; only the direction that their handlers pass to
// `links` differs.
void add_query_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<QueryUrlsParams>(bodies, context, "query_urls", query_urls);
  add_tool<UrlDetailsParams>(bodies, context, "get_url_details", get_url_details);
  add_tool<LinksParams>(bodies, context, "get_inlinks", get_inlinks);
  add_tool<LinksParams>(bodies, context, "get_outlinks", get_outlinks);
}

}  // namespace brinvalk::mcp::tools
