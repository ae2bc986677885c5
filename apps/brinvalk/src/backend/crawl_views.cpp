// The crawl's tables and counts, URL detail and site views. Reads answer
// their empty value without an open crawl; a failed read queues its message
// as a notice where the window would otherwise show a silently empty table.
#include <algorithm>
#include <map>
#include <set>

#include "backend/export_format.hpp"
#include "backend/row_builders.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/read_error.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/store/read/url_query.hpp"
#include "brinvalk/analysis/ngrams.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/import/url_list.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/page_table.hpp"
#include "brinvalk/service/plugin_values.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::backend {

using service::OpenCrawlHandle;
// What the work handed to on_open_crawl returns. Its error is a service error, which the methods
// below turn into text, a notice or an empty value.
template <class T>
using SResult = service::Result<T>;

namespace {

// Store sort keys by the table's column position; empty: not sortable.
constexpr std::string_view kSortKeys[] = {
    "address",       "content_type",  "status_code",   "status_text",      "indexability",
    "indexability_reason", "title",   "title_len",     "title_px",         "meta_desc",
    "meta_desc_len", "desc_px",       "h1",            "h1_len",           "h2",
    store::kSortH2Length, "word_count", "toc_links",   "tables",           "lists",
    "size",          "response_time", "depth",         "inlinks",          "unique_inlinks",
    "outlinks",      "external_outlinks", "link_score", "canonical",       "",
    "content_hash",  store::kSortFirstRedirectUrl, store::kSortFirstRedirectStatus, "lang",
    // Alt text is always empty: crawl order is its order either way.
    "crawl_order",
    "crawled_at",    "",              "readability",   "near_duplicate_similarity", "near_duplicate_of",
    "",              "",              "",              "",                 "",
    "in_sitemap",
};

// Tabs whose tables show what only the stored records hold.
bool needs_full_records(std::string_view filter) {
  using core::TabId;
  // The tab comes from the catalogue when the id is a known filter, or else from the part before
  // ".all".
  std::optional<TabId> tab;
  if (const auto* def = analysis::find_filter(filter)) tab = def->tab;
  else if (filter.ends_with(".all")) {
    // Drops the four characters of ".all", so "security.all" leaves "security", which is then
    // compared with the JSON word of each tab.
    auto key = filter.substr(0, filter.size() - 4);
    for (std::uint8_t i = 0; i < core::kTabCount; ++i)
      if (core::json::enum_word(static_cast<TabId>(i)) == key) tab = static_cast<TabId>(i);
  }
  // An id that matches in neither way has no tab and gets the lighter read.
  if (!tab) return false;
  // A tab that is not listed here falls to the default. A new tab whose table shows fields of the
  // full record must be added, or page_rows will not ask for those records.
  switch (*tab) {
    case TabId::Security: case TabId::MetaKeywords: case TabId::Content: case TabId::Hreflang: case TabId::Amp:
    case TabId::StructuredData: case TabId::Social: case TabId::Mobile: case TabId::Accessibility:
    case TabId::Validation: case TabId::CustomSearch: case TabId::CustomExtraction: case TabId::CustomJs:
    case TabId::Performance:
      return true;
    default:
      return false;
  }
}

// The one translation from the window's query to the service's. Counting, paging and the export
// all go through it, so they agree on what is searched and how it is sorted.
service::queries::PageQuery page_query(const TableQuery& q, std::uint64_t offset, std::uint64_t limit) {
  service::queries::PageQuery p;
  p.filter = q.filter;
  auto search = core::trim_unicode_ws(q.search);
  // A search of blanks only is left unset, so it does not narrow the table.
  if (!search.empty()) p.search = std::string(search);
  // Column 2 sorts by "status_code". Column 29 has an empty key and a number past the end has
  // none, so for both sort_by stays unset, which export_view reads as not sorted.
  if (q.sort && q.sort->column < std::size(kSortKeys) && !kSortKeys[q.sort->column].empty()) {
    p.sort_by = std::string(kSortKeys[q.sort->column]);
    p.sort_desc = !q.sort->ascending;
  }
  p.offset = offset;
  p.limit = limit;
  return p;
}

}  // namespace

Expected<std::vector<std::string>> ServiceBackend::load_url_list(std::string path) {
  auto urls = exports::url_list::load_url_list(path);
  // The path goes through lossy_utf8 because a file name need not be valid UTF-8, while the
  // message has to be.
  if (!urls) return tl::unexpected(core::display_reading(urls.error(), core::lossy_utf8(path)));
  return std::move(*urls);
}

// Exports in one of two ways. A view without search or sort goes straight to the service's tab
// export. Otherwise the listed URLs are collected first, and the tab's rows are then written for
// that list.
Expected<std::uint64_t> ServiceBackend::export_view(TableQuery query, std::string path) {
  auto svc = service_;
  // The lambda captures its own copies of the service handle, the query and the path, so it does
  // not reach into this object while it runs.
  auto rows = on_open_crawl([svc, query, path](OpenCrawlHandle& c) -> SResult<std::uint64_t> {
    const auto& id = query.filter;
    core::TabId tab = core::TabId::Internal;
    std::optional<std::string> filter;
    // An empty id keeps the defaults set above: the whole Internal tab without a filter.
    if (id.empty()) {
    } else if (id.ends_with(".all")) {
      auto t = store::read::parse_tab_slug(std::string_view(id).substr(0, id.size() - 4));
      if (!t) return tl::unexpected(service::ServiceError::invalid_input("unknown tab '" + id + "'"));
      tab = *t;
    } else if (const auto* def = analysis::find_filter(id)) {
      tab = def->tab;
      filter = id;
    } else if (id.starts_with("plugin.")) {
      // A plugin's finding lists its pages under the Internal tab.
      filter = id;
    } else {
      // An unknown id is refused rather than falling back to the Internal tab, which would write a
      // file of other rows than those asked for.
      return tl::unexpected(service::ServiceError::invalid_input("unknown filter '" + id + "'"));
    }
    const auto format = export_format_for_path(path);
    // Asks page_query instead of looking at query.sort, because a sort on a column without a key
    // counts as no sort. The offset and limit play no part in this.
    const bool sorted = page_query(query, 0, 1).sort_by.has_value();
    if (core::trim_unicode_ws(query.search).empty() && !sorted)
      return service::exports::write_tab_export(*svc, c, tab, filter, format, false, path);
    // The file holds what the table lists, in the table's order: its search
    // narrows the rows and its sort orders them.
    auto listed = std::make_shared<exports::ListedView>();
    // When only a search is active there is no order of its own to keep, so the list is marked as
    // being in crawl order.
    listed->crawl_order = !sorted;
    // The list has to be filled completely before it is moved into tab_export_rows below. The walk
    // uses the same search and sort as the table.
    auto walked = service::queries::for_each_listed_url(*svc, c, page_query(query, 0, 0), [&](const std::string& url) {
      listed->add(url);
      return true;
    });
    if (!walked) return tl::unexpected(walked.error());
    auto view = service::plugin_data::issue_defs_for_crawl(*svc, c);
    if (!view) return tl::unexpected(view.error());
    exports::UrlExclusion excluded;
    // The set is moved into the function object, which then owns it and does not depend on the
    // view. Without exclusions the function stays empty.
    if (!view->exclusions.empty())
      excluded = [set = std::move(view->exclusions)](std::string_view url) { return set.is_excluded(url); };
    auto table = exports::tab_export_rows(*c.store, tab, filter, excluded, std::move(listed));
    if (!table) return tl::unexpected(service::error::from_store_error(table.error()));
    auto written = exports::writers::write_table(std::move(*table), format, path, exports::writers::default_write_options());
    if (!written) return tl::unexpected(service::error::from_store_error(written.error()));
    return written->rows;
  });
  if (!rows) return tl::unexpected(rows.error().text());
  return *rows;
}

std::span<const analysis::FilterDef> ServiceBackend::filter_catalogue() { return analysis::catalogue(); }

std::map<std::string, std::uint64_t> ServiceBackend::filter_counts() {
  auto svc = service_;
  auto tabs = on_open_crawl([svc](OpenCrawlHandle& crawl) { return service::queries::tab_filter_counts(*svc, crawl); });
  // Declared ahead of the error check, so that a failure returns the empty map.
  std::map<std::string, std::uint64_t> out;
  if (!tabs) {
    if (!tabs.error().no_crawl) push_notice(1, tabs.error().message());
    return out;
  }
  for (const auto& tab : *tabs) {
    // The tab's total is stored under its name plus ".all", the same form of id that
    // needs_full_records and export_view take apart. The filters use their own ids as keys.
    out[tab.tab + ".all"] = tab.total;
    for (const auto& f : tab.filters) out[f.id] = f.count;
  }
  return out;
}

std::uint64_t ServiceBackend::page_count(const TableQuery& query) {
  auto svc = service_;
  // Only the total is used, so a single row is asked for.
  auto q = page_query(query, 0, 1);
  auto page = on_open_crawl([svc, q](OpenCrawlHandle& crawl) { return service::queries::query_pages(*svc, crawl, q); });
  if (!page) {
    if (!page.error().no_crawl) push_notice(1, page.error().message());
    return 0;
  }
  return page->total;
}

PageRowsResult ServiceBackend::page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) {
  auto svc = service_;
  auto q = page_query(query, offset, limit);
  // Set here and not in page_count, since only this call returns the rows that show those fields.
  q.full_records = needs_full_records(query.filter);
  auto page = on_open_crawl([svc, q](OpenCrawlHandle& crawl) { return service::queries::query_pages(*svc, crawl, q); });
  if (!page) {
    if (!page.error().no_crawl) push_notice(1, page.error().message());
    // The requested offset comes back even after a failure, with no rows and a total of 0.
    return {{}, 0, offset};
  }
  return {std::move(page->rows), page->total, offset};
}

// Packs the sortable columns into a bit mask: bit c is set when column c has a key. Column 0 sets
// bit 0, while column 29 has an empty key and leaves its bit clear. One 64-bit number holds the
// answer, so kSortKeys must not grow past 64 entries; it has 46.
std::uint64_t ServiceBackend::sortable_page_columns() {
  std::uint64_t bits = 0;
  for (std::size_t c = 0; c < std::size(kSortKeys); ++c)
    if (!kSortKeys[c].empty()) bits |= std::uint64_t{1} << c;
  return bits;
}

std::optional<HealthRecord> ServiceBackend::health_summary() {
  // A running crawl changes under the score: it is stored at the run's end.
  // A finished one is kept until its file changes: the right panel asks at
  // each change of its tab, and the score reads every page with an error.
  bool store = !is_active(crawl_state());
  auto svc = service_;
  auto health = on_open_crawl([svc, store](OpenCrawlHandle& crawl) -> SResult<service::health::HealthSummary> {
    // During a run the score is computed afresh at each call and the kept summary is not touched.
    if (!store) return service::health::compute_health_summary(*svc, crawl, false);
    auto kept = service::queries::cached_health_summary(*svc, crawl);
    if (!kept) return tl::unexpected(kept.error());
    // The first star opens the result, the second the summary held in it, which is copied out.
    return **kept;
  });
  // Unlike the page counts, a failed read queues no notice here; the caller just gets no score.
  if (!health) return std::nullopt;
  return HealthRecord{health->score, health->html_pages, health->pages_with_errors};
}

// ---- URL detail --------------------------------------------------------------------

std::optional<core::PageRecord> ServiceBackend::page_record(std::string url) {
  auto record = on_open_crawl([url](OpenCrawlHandle& crawl) -> SResult<std::optional<core::PageRecord>> {
    // There are two layers here: an error when the read fails, and an empty optional when the
    // crawl has no such URL. The caller sees nullopt for both.
    auto r = crawl.store->page_record_by_url(url);
    if (!r) return tl::unexpected(service::error::from_store_error(r.error()));
    return std::move(*r);
  });
  if (!record) return std::nullopt;
  return std::move(*record);
}

namespace {

// The most links that inlinks and outlinks return. The URL detail reads both directions in one go
// and uses the lower limit below.
constexpr std::uint64_t kLinkRows = 500;
constexpr std::uint64_t kDetailLinkRows = 200;

// Reads from offset 0 only, so links past the limit are not in the rows. A caller that needs the
// full number must take the page's total, as page_detail does.
SResult<store::LinksPage> link_page(OpenCrawlHandle& crawl, const std::string& url, store::LinkDirection d,
                                    std::uint64_t limit) {
  auto page = crawl.store->query_links(url, d, 0, limit);
  if (!page) return tl::unexpected(service::error::from_store_error(page.error()));
  return std::move(*page);
}

// Gives at most two entries, the exact duplicate first with a similarity of 1.0 and then the near
// duplicate. A near duplicate stored without a similarity is given 0.9. A URL without a row gives
// an empty list, not an error.
SResult<std::vector<SimilarPage>> similar_of(OpenCrawlHandle& crawl, const std::string& url) {
  auto row = crawl.store->page_row_by_url(url);
  if (!row) return tl::unexpected(service::error::from_store_error(row.error()));
  std::vector<SimilarPage> out;
  if (!*row) return out;
  if ((*row)->duplicate_of) out.push_back({*(*row)->duplicate_of, 1.0});
  if ((*row)->near_duplicate_of)
    out.push_back({*(*row)->near_duplicate_of, (*row)->near_duplicate_similarity.value_or(0.9)});
  return out;
}

}  // namespace

std::vector<core::Link> ServiceBackend::inlinks(std::string url) {
  auto page = on_open_crawl([url](OpenCrawlHandle& c) { return link_page(c, url, store::LinkDirection::Inbound, kLinkRows); });
  // A failed read and a page without inlinks both give an empty list.
  return page ? std::move(page->rows) : std::vector<core::Link>{};
}

std::vector<core::Link> ServiceBackend::outlinks(std::string url) {
  auto page = on_open_crawl([url](OpenCrawlHandle& c) { return link_page(c, url, store::LinkDirection::Outbound, kLinkRows); });
  return page ? std::move(page->rows) : std::vector<core::Link>{};
}

std::optional<std::string> ServiceBackend::page_html(std::string url, bool rendered) {
  auto html = on_open_crawl([url](OpenCrawlHandle& c) -> SResult<std::optional<store::PageHtml>> {
    auto h = c.store->page_html_by_url(url);
    if (!h) return tl::unexpected(service::error::from_store_error(h.error()));
    return std::move(*h);
  });
  if (!html || !*html) return std::nullopt;
  // Passed on as stored, so it is nullopt when the page has no rendered source; the plain body is
  // not used in its place.
  if (rendered) return (*html)->rendered;
  // An empty body is reported as no source at all, not as an empty text.
  if ((*html)->body.empty()) return std::nullopt;
  // The body need not be valid UTF-8, so it is converted in a way that cannot fail.
  return core::lossy_utf8((*html)->body);
}

std::vector<SimilarPage> ServiceBackend::similar_pages(std::string url) {
  auto similar = on_open_crawl([url](OpenCrawlHandle& c) { return similar_of(c, url); });
  return similar ? std::move(*similar) : std::vector<SimilarPage>{};
}

std::vector<NgramCount> ServiceBackend::page_ngrams(std::string url, std::uint64_t n) {
  // Keeps the length between 1 and 4: a request for 0 counts single words and one for 9 counts
  // groups of four.
  n = std::clamp<std::uint64_t>(n, 1, 4);
  auto rows = on_open_crawl([url, n](OpenCrawlHandle& c) -> SResult<std::vector<NgramCount>> {
    auto record = c.store->page_record_by_url(url);
    if (!record) return tl::unexpected(service::error::from_store_error(record.error()));
    std::vector<NgramCount> out;
    // Without a record, or with one that carries no page data, there is no text to count, and the
    // result is empty rather than an error.
    if (!*record || !(*record)->data) return out;
    analysis::ngrams::NgramOptions options;
    // Both ends are set to n, so the table holds groups of exactly that length.
    options.min_n = options.max_n = n;
    options.skip_stopwords = true;
    options.limit = 200;
    analysis::ngrams::NgramTable table;
    analysis::ngrams::add_text_ngrams(table, (*record)->data->text, options);
    for (auto& row : analysis::ngrams::finish_rows(std::move(table), options)) {
      // Counts past 32 bits saturate rather than wrap.
      auto cap = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
      out.push_back({std::move(row.ngram), cap(row.count), cap(row.pages)});
    }
    return out;
  });
  return rows ? std::move(*rows) : std::vector<NgramCount>{};
}

std::optional<KeywordGrade> ServiceBackend::keyword_checks(std::string url, std::optional<std::string> keyword) {
  auto grade = on_open_crawl([url, keyword](OpenCrawlHandle& c) -> SResult<std::optional<KeywordGrade>> {
    // The view points into the lambda's own copy of the keyword, which stays alive for the whole
    // call. Without a keyword, nullopt is handed on.
    auto g = analysis::keyword::grade_keyword(*c.store, url, keyword ? std::optional<std::string_view>(*keyword) : std::nullopt);
    if (!g) return tl::unexpected(service::error::from_store_error(g.error()));
    return std::move(*g);
  });
  if (!grade) return std::nullopt;
  return std::move(*grade);
}

// Works on its arguments alone and needs no open crawl. It starts from the default thresholds and
// replaces just the two pixel widths: 580 and 680 for mobile, 600 and 920 for desktop.
SerpPreview ServiceBackend::serp_snippet(std::string title, std::string description, std::string url, bool mobile) {
  core::Thresholds limits;
  limits.title_max_px = mobile ? 580 : 600;
  limits.desc_max_px = mobile ? 680 : 920;
  return analysis::serp::build_serp_preview(title, description, url, limits);
}

// Gathers the whole detail within a single on_open_crawl call. A failed read of the record, links,
// findings or values drops the entire detail, and the caller gets nullopt without a notice. The
// page source and the status of the link targets are the exceptions: they are simply left out.
std::optional<UrlDetail> ServiceBackend::page_detail(std::string url) {
  auto svc = service_;
  auto detail = on_open_crawl([svc, url](OpenCrawlHandle& c) -> SResult<std::optional<UrlDetail>> {
    auto& store = *c.store;
    auto store_error = [](const core::CoreError& e) { return tl::unexpected(service::error::from_store_error(e)); };
    auto record = store.page_record_by_url(url);
    if (!record) return store_error(record.error());
    // A URL without a record is a success with nothing in it, so it ends the work before the other
    // reads.
    if (!*record) return std::optional<UrlDetail>();
    UrlDetail d;
    d.record = std::move(**record);
    auto in = link_page(c, url, store::LinkDirection::Inbound, kDetailLinkRows);
    if (!in) return tl::unexpected(in.error());
    auto out = link_page(c, url, store::LinkDirection::Outbound, kDetailLinkRows);
    if (!out) return tl::unexpected(out.error());
    // The total is signed, so a negative one is raised to 0 before the cast; -1 would otherwise
    // turn into a number near 2 to the power of 64. The totals are kept apart from the rows, which
    // stop at 200.
    d.inlinks_total = static_cast<std::uint64_t>(std::max<std::int64_t>(in->total, 0));
    d.outlinks_total = static_cast<std::uint64_t>(std::max<std::int64_t>(out->total, 0));
    d.inlinks = std::move(in->rows);
    d.outlinks = std::move(out->rows);
    auto state = store.crawl_state();
    if (!state) return store_error(state.error());
    // Counted once the run is over, however it ended (a failed one too).
    d.links_counted = !is_active(*state);
    auto issues = store.issues_for_url(url);
    if (!issues) return store_error(issues.error());
    for (auto& i : *issues) d.findings.emplace_back(std::move(i.issue_id), i.detail.value_or(""));
    auto similar = similar_of(c, url);
    if (!similar) return tl::unexpected(similar.error());
    d.similar = std::move(*similar);
    auto plugin_values = service::plugins::plugin_column_values(*svc, c, url, service::plugins::StoredColumns::Active);
    if (!plugin_values) return tl::unexpected(plugin_values.error());
    for (const auto& v : *plugin_values) d.plugin_values.push_back({v.plugin_id, v.column, v.label, plugin_value_text(v.value)});
    auto hits = store.bot_hits_for_url(url);
    if (!hits) return store_error(hits.error());
    d.bot_hits = std::move(*hits);
    auto values = store.import_values_for_url(url);
    if (!values) return store_error(values.error());
    for (auto& v : *values) d.imported_values.push_back({v.source, v.column, v.text, v.number});
    // The source is extra: a failed read leaves it out, not the whole detail.
    auto html = store.page_html_by_url(url);
    // The first test is for a read that worked, the second for a page that has stored source.
    if (html && *html) {
      if (!(*html)->body.empty()) d.html = core::lossy_utf8((*html)->body);
      d.rendered_html = (*html)->rendered;
    }
    // A set, so a target linked many times is looked up once. It covers just the outlinks read
    // above, not those past the limit.
    std::set<std::string> targets;
    for (const auto& l : d.outlinks) targets.insert(l.to);
    for (const auto& t : targets) {
      auto row = store.page_row_by_url(t);
      // A target gets an entry only when its row was read, so a missing key means that its status
      // is not known here.
      if (row && *row) d.outlink_status[t] = (*row)->status;
    }
    return std::optional(std::move(d));
  });
  if (!detail) return std::nullopt;
  return std::move(*detail);
}

}  // namespace brinvalk::backend
