// Broken links, link opportunities, accepted findings and the file exports
// of the open crawl.
#include <algorithm>

#include "backend/bot_hit_table.hpp"
#include "backend/broken_link_table.hpp"
#include "backend/export_format.hpp"
#include "backend/path_texts.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/reports.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/service/accepted.hpp"
#include "brinvalk/service/ai_fix.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/sitemap_export.hpp"
#include "brinvalk/store/read/url_query.hpp"

namespace brinvalk::backend {

namespace fs = std::filesystem;
using service::OpenCrawlHandle;
template <class T>
using SResult = service::Result<T>;

// The format follows the text after the last dot of the final path component, so "out/links.xlsx"
// is judged by "xlsx" and dots in folder names don't count. CSV is the answer for a name with no
// dot, a name that is only a leading dot and its word (".xlsx"), and an extension the parser
// doesn't know; the function never fails.
core::Format export_format_for_path(const std::string& path) {
  fs::path p(path);
  auto name = p.filename().native();
  // A trailing slash leaves filename() empty: for "out/site.xlsx/" the parent path is
  // "out/site.xlsx", and its last component supplies the name.
  if (name.empty() && p.has_parent_path()) name = p.parent_path().filename().native();
  auto dot = name.rfind('.');
  if (name.empty() || name == "." || name == ".." || dot == std::string::npos || dot == 0) return core::Format::Csv;
  auto format = exports::writers::parse_export_format(name.substr(dot + 1));
  return format.value_or(core::Format::Csv);
}

namespace {


// The paths go through path_text, which replaces invalid UTF-8, so they are for display and may
// differ from the real file name byte for byte.
ExportResult export_result(const std::vector<fs::path>& paths, std::uint64_t count) {
  ExportResult r;
  for (const auto& p : paths) r.paths.push_back(path_text(p));
  r.count = count;
  return r;
}

// Rows read at a time.
constexpr std::uint64_t kBrokenLinkPage = 100000;

// A table of the open crawl written from pages of rows, never the whole list
// in memory: `page(store, offset)` answers a page with its rows and total.
template <std::size_t N, class Page, class Cells>
Expected<std::uint64_t> export_in_pages(ServiceBackend& backend, const std::array<std::string_view, N>& headers,
                                        const std::string& path, Page page, Cells cells) {
  // Only the headers are captured by reference; the caller's array has to stay alive until this
  // call has returned its result.
  auto written = backend.on_open_crawl([&headers, path, page, cells](OpenCrawlHandle& c) -> SResult<std::uint64_t> {
    auto store = c.store;
    exports::ExportTable table;
    table.headers.assign(headers.begin(), headers.end());
    // The source runs when the writer asks for rows, inside write_table below. An error returned
    // here, from a query or from the sink, stops the paging and comes back through the writer's
    // summary.
    table.rows = exports::make_source([store, page, cells](exports::RowSink& sink) -> core::Status {
      // The offset moves by a whole page whatever came back, so `page` must request exactly
      // kBrokenLinkPage rows; a smaller request would leave gaps. With 250000 rows the offsets are
      // 0, 100000 and 200000, and the third page ends the loop because 200000 + 50000 reaches the
      // total.
      for (std::uint64_t offset = 0;; offset += kBrokenLinkPage) {
        auto rows = page(*store, offset);
        if (!rows) return tl::unexpected(std::move(rows.error()));
        for (const auto& r : rows->rows)
          if (auto ok = sink.write_row(cells(r)); !ok) return ok;
        // The page types differ in how they hold the total. Going through a signed value and
        // clamping at 0 keeps a negative total from turning into a huge unsigned one.
        const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(static_cast<std::int64_t>(rows->total), 0));
        // The test for an empty page is needed beside the total: if rows vanish between two
        // queries, the offset might otherwise run on with nothing left to read.
        if (rows->rows.empty() || offset + rows->rows.size() >= total) return {};
      }
    });
    auto summary = exports::writers::write_table(std::move(table), export_format_for_path(path), path,
                                                 exports::writers::default_write_options());
    if (!summary) return tl::unexpected(service::error::from_store_error(summary.error()));
    return summary->rows;
  });
  if (!written) return tl::unexpected(written.error().no_crawl ? written.error().text() : written.error().message());
  return *written;
}

}  // namespace

BrokenLinkRows ServiceBackend::broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset, std::uint64_t limit) {
  // A larger request is shortened, not refused: asking for 250000 rows yields at most 100000,
  // while the total returned still comes from the store, so callers can page on by offset.
  limit = std::min(limit, kBrokenLinkPage);
  // Through the service's own handle: rows still buffered there are written first.
  auto page = on_open_crawl([query, offset, limit](OpenCrawlHandle& c) -> SResult<store::BrokenLinksPage> {
    auto p = c.store->query_broken_links(query, offset, limit);
    if (!p) return tl::unexpected(service::error::from_store_error(p.error()));
    return std::move(*p);
  });
  if (!page) {
    // Having no crawl open is an ordinary state and stays silent; other failures raise an error
    // notice (kind 1). Both give the caller an empty list with total 0.
    if (!page.error().no_crawl) push_notice(1, page.error().message());
    return {};
  }
  return {std::move(page->rows), page->total};
}

BrokenLinkCounts ServiceBackend::broken_link_count() {
  auto counts = on_open_crawl([](OpenCrawlHandle& c) -> SResult<BrokenLinkCounts> {
    auto n = c.store->broken_link_counts();
    if (!n) return tl::unexpected(service::error::from_store_error(n.error()));
    return *n;
  });
  // Failure reads as zero counts and raises no notice, unlike broken_link_rows.
  return counts ? *counts : BrokenLinkCounts{};
}

Expected<std::uint64_t> ServiceBackend::export_broken_links(const BrokenLinkQuery& query, std::string path) {
  // The query is copied into the callback, which export_in_pages calls once per page. Filter and
  // order are those of broken_link_rows, but the export starts at offset 0 and runs to the end of
  // the list.
  return export_in_pages(*this, kBrokenLinkHeaders, path, [query](store::CrawlStore& store, std::uint64_t offset) {
    return store.query_broken_links(query, offset, kBrokenLinkPage);
  }, broken_link_cells);
}

LinkOpportunityRows ServiceBackend::link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset,
                                                          std::uint64_t limit) {
  // Same error handling as broken_link_rows, but the limit reaches the store as given.
  auto page = on_open_crawl([query, offset, limit](OpenCrawlHandle& c) -> SResult<store::LinkOpportunitiesPage> {
    auto p = c.store->query_link_opportunities(query, offset, limit);
    if (!p) return tl::unexpected(service::error::from_store_error(p.error()));
    return std::move(*p);
  });
  if (!page) {
    if (!page.error().no_crawl) push_notice(1, page.error().message());
    return {};
  }
  // The store's total is signed; a negative one is shown as 0.
  return {std::move(page->rows), static_cast<std::uint64_t>(std::max<std::int64_t>(page->total, 0))};
}

Expected<std::uint64_t> ServiceBackend::export_link_opportunities(const LinkOpportunityQuery& query, std::string path) {
  // The page size passed to the store has to equal the step export_in_pages takes.
  return export_in_pages(*this, kLinkOpportunityHeaders, path, [query](store::CrawlStore& store, std::uint64_t offset) {
    return store.query_link_opportunities(query, offset, kBrokenLinkPage);
  }, link_opportunity_cells);
}

Expected<std::uint64_t> ServiceBackend::export_bot_hits(const BotHitsQuery& query, std::string path) {
  // There are nine filters, numbered 0 to 8. Clamping before the cast means a value such as 200 is
  // read as 8 and the enum never receives a number beyond the last filter.
  const auto filter = static_cast<store::log::BotHitFilter>(std::min<std::uint8_t>(query.filter, 8));
  return export_in_pages(*this, kBotHitHeaders, path, [query, filter](store::CrawlStore& store, std::uint64_t offset) {
    // The query's own offset and limit are ignored, since the export covers the whole filtered
    // list; bot, sort and direction do apply.
    return store.query_bot_urls(filter, query.bot, query.sort, query.descending, offset, kBrokenLinkPage);
  }, bot_hit_cells);
}

std::uint64_t ServiceBackend::link_opportunity_count() {
  auto n = on_open_crawl([](OpenCrawlHandle& c) -> SResult<std::int64_t> {
    auto count = c.store->link_opportunity_count();
    if (!count) return tl::unexpected(service::error::from_store_error(count.error()));
    return *count;
  });
  // A failed read and a negative count both come out as 0, without a notice.
  return n ? static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0)) : 0;
}

// ---- Accepted findings -------------------------------------------------------------

FindingsOverview ServiceBackend::findings_overview() {
  auto svc = service_;
  auto overview = on_open_crawl([svc](OpenCrawlHandle& c) -> SResult<FindingsOverview> {
    auto summary = service::queries::summarize_issues(*svc, c);
    if (!summary) return tl::unexpected(summary.error());
    FindingsOverview o;
    // Both the source and the column must be present. With just one of them the rows carry no
    // priority sum and keep the summary's order.
    const bool by_priority = summary->priority_source && summary->priority_column;
    for (auto& f : summary->issues) {
      // The values are matched to FindingRow's fields by position, so a change in the order of its
      // fields must be repeated here. The id is copied, not moved, because the catalogue lookup
      // below still needs it.
      FindingRow row{f.id,    f.filter,     std::move(f.description), std::move(f.fix), f.count, f.base,
                     std::nullopt, core::TabId::Internal, f.kind, static_cast<std::uint8_t>(f.impact),
                     f.plugin_id.has_value()};
      // An id the catalogue doesn't know keeps the defaults set above: the summary's filter text
      // as its label, and the Internal tab.
      if (const auto* def = analysis::find_filter(f.id)) {
        row.label = std::string(def->label);
        row.tab = def->tab;
      }
      if (by_priority) row.priority_sum = f.priority_sum;
      o.rows.push_back(std::move(row));
    }
    // The summary comes by class, impact, count and id; with a priority column its sums lead.
    if (by_priority) {
      // The sort must be stable so that equal sums keep the summary's order. A finding without a
      // sum counts as 0: sums of 12, none, 40 and 12 become 40, 12, 12, none, with the two 12s in
      // their earlier order.
      std::stable_sort(o.rows.begin(), o.rows.end(), higher_score);
      o.priority = std::pair(*summary->priority_source, *summary->priority_column);
    }
    // The accepted entries are read apart: their failure leaves the rows.
    if (auto accepted = service::accepted::list_accepted(c)) o.accepted = std::move(*accepted);
    return o;
  });
  // If the summary can't be read, the result is an empty overview, which looks the same as a crawl
  // without findings.
  return overview ? std::move(*overview) : FindingsOverview{};
}

Done ServiceBackend::accept_finding(std::string rule, std::optional<std::string> url, std::string note) {
  auto svc = service_;
  auto done = on_open_crawl([svc, rule, url, note](OpenCrawlHandle& c) -> service::Status {
    return service::accepted::accept_finding(*svc, c, rule, url, note);
  });
  if (!done) return tl::unexpected(done.error().text());
  return {};
}

Done ServiceBackend::unaccept_finding(std::string rule, std::optional<std::string> url) {
  auto svc = service_;
  // An entry that is gone already (restored twice, or by another program) leaves nothing to do.
  auto done = on_open_crawl([svc, rule, url](OpenCrawlHandle& c) -> service::Result<bool> {
    return service::accepted::remove_acceptance(*svc, c, rule, url);
  });
  // Only an error is reported. The bool the job returns is dropped, so false counts as success
  // too.
  if (!done) return tl::unexpected(done.error().text());
  return {};
}

// ---- File exports --------------------------------------------------------------------

Expected<ExportResult> ServiceBackend::bulk_export(core::BulkExport kind, std::string path) {
  auto svc = service_;
  // Rows of a table kind, files of a per-URL kind.
  auto count = on_open_crawl([svc, kind, path](OpenCrawlHandle& c) {
    return service::exports::write_bulk_export(*svc, c, kind, export_format_for_path(path), path);
  });
  if (!count) return tl::unexpected(count.error().text());
  // The result names the path that was asked for, even when the kind writes many files: 40 files
  // give one path and a count of 40.
  return export_result({fs::path(path)}, *count);
}

Expected<ExportResult> ServiceBackend::export_reports(std::vector<core::Report> reports, core::Format format,
                                                      std::string folder) {
  auto svc = service_;
  using Written = std::pair<std::vector<fs::path>, std::uint64_t>;
  auto written = on_open_crawl([svc, reports, format, folder](OpenCrawlHandle& c) -> SResult<Written> {
    // Keeps the stored score current; the reports go on without it.
    (void)service::health::compute_health_summary(*svc, c);
    // One job for all: the hreflang reports collect their pages once.
    exports::reports::SharedCollections shared;
    Written all;
    // Reports run in the order given, and the first one to fail ends the job: its error is
    // returned alone, and the paths and rows gathered before it are dropped.
    for (const auto& kind : reports) {
      // Reset for each report, filled by report_task and added only after success: reports of 120
      // and 30 rows give 150. One report may add several paths.
      std::uint64_t rows = 0;
      auto paths = service::exports::report_task(*svc, c, kind, format, folder, &rows, {}, {}, nullptr, &shared);
      if (!paths) return tl::unexpected(paths.error());
      all.first.insert(all.first.end(), paths->begin(), paths->end());
      all.second += rows;
    }
    return all;
  });
  if (!written) return tl::unexpected(written.error().text());
  return export_result(written->first, written->second);
}

Expected<ExportResult> ServiceBackend::export_sitemaps(core::SitemapOptions options, std::string folder) {
  // The count is the writer's: the URLs the files list.
  using Written = std::pair<std::vector<fs::path>, std::uint64_t>;
  auto written = on_open_crawl([options, folder](OpenCrawlHandle& c) -> SResult<Written> {
    std::uint64_t urls = 0;
    auto paths = service::exports::sitemap_task(*c.store, options, folder, &urls);
    if (!paths) return tl::unexpected(paths.error());
    // The URL count is read only after sitemap_task has succeeded and filled it.
    return Written{std::move(*paths), urls};
  });
  if (!written) return tl::unexpected(written.error().text());
  return export_result(written->first, written->second);
}

Expected<std::string> ServiceBackend::ai_fix_prompt(std::string url) {
  auto svc = service_;
  auto prompt = on_open_crawl([svc, url](OpenCrawlHandle& c) { return service::exports::ai_fix_prompt(*svc, c, url); });
  if (!prompt) return tl::unexpected(prompt.error().text());
  return std::move(*prompt);
}

Expected<AiFixExport> ServiceBackend::export_ai_fix(std::string path) {
  auto svc = service_;
  auto rows = on_open_crawl([svc, path](OpenCrawlHandle& c) { return service::exports::write_ai_fix_package(*svc, c, path); });
  if (!rows) return tl::unexpected(rows.error().text());
  // The second value is the number of rows written, not the number of files.
  return AiFixExport{{path_text(path)}, *rows};
}

std::string ServiceBackend::ai_export_dir() {
  auto id = open_crawl_id();
  // Without an open crawl there is no id to derive a folder from, so a fixed subfolder of the
  // user's downloads is used.
  if (!id) return path_text(service::exports::user_download_dir() / "Brinvalk");
  return path_text(service::exports::default_export_dir(*service_, *id));
}

}  // namespace brinvalk::backend
