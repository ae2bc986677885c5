// Data imported into the open crawl, and its server logs.
#include <algorithm>

#include "backend/import_preview.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/log_import.hpp"
#include "brinvalk/service/query_caches.hpp"

namespace brinvalk::backend {

namespace asio = boost::asio;
using service::OpenCrawlHandle;
template <class T>
using SResult = service::Result<T>;

namespace {

// Turns a store error into a service error and moves the value out, so the callbacks below report
// failures in one error type whichever layer they came from.
template <class T>
SResult<T> stored(core::Result<T> r) {
  if (!r) return tl::unexpected(service::error::from_store_error(r.error()));
  return std::move(*r);
}

service::ServiceError no_such_source(const std::string& name) {
  return service::ServiceError::not_found("no imported source is named '" + name + "'");
}

// Carries over each column's name and whether it is numeric, in the store's order.
std::vector<ImportColumn> columns_of(const std::vector<store::ImportColumn>& cols) {
  std::vector<ImportColumn> out;
  for (const auto& c : cols) out.push_back({c.name, c.numeric});
  return out;
}

}  // namespace

tl::expected<ImportPreview, std::string> read_import_preview(const std::string& path,
                                                             const std::optional<std::string>& start_url) {
  auto preview = service::import::preview_import_file(path, start_url);
  // The preview's texts name the file and what to do: shown as they are.
  if (!preview) return tl::unexpected(preview.error().message);
  ImportPreview p;
  // Left empty when no URL column was recognised, so the caller can tell that apart from column 0.
  if (preview->url_column) p.url_column = *preview->url_column;
  p.columns = std::move(preview->columns);
  p.sample_rows = std::move(preview->sample_rows);
  p.has_header = preview->has_header;
  p.delimiter = preview->delimiter;
  return p;
}

// The first start URL is copied under the lock and the file is read after it is released, so a
// slow disk does not hold up other users of the open crawl. With no crawl open, or none of its
// start URLs set, the preview runs without one.
Expected<ImportPreview> ServiceBackend::sniff_import_file(std::string path) {
  std::optional<std::string> start_url;
  {
    std::lock_guard lock(crawl_mu_);
    if (open_crawl_.config && !open_crawl_.config->start_urls.empty()) start_url = open_crawl_.config->start_urls.front();
  }
  return read_import_preview(path, start_url);
}

Expected<ImportOutcome> ServiceBackend::run_data_import(std::string path, std::string name,
                                                        std::optional<std::uint64_t> url_column,
                                                        std::optional<std::uint64_t> priority_column) {
  // Without an open crawl the import ends here, before the file is touched.
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  // The column choices are converted only when present; an absent one is passed on as absent and
  // not as column 0.
  auto result = call(service::import::import_data(service_, *id, path, name,
                                                  url_column ? std::optional<std::size_t>(*url_column) : std::nullopt,
                                                  priority_column ? std::optional<std::size_t>(*priority_column)
                                                                  : std::nullopt));
  if (!result) return tl::unexpected(service_error_text(result.error()));
  return ImportOutcome{result->source,        result->columns,           result->rows_read,
                       result->rows_matched,  result->rows_not_in_crawl, result->rows_skipped};
}

// No open crawl and a failed read both give an empty list; neither raises a notice.
std::vector<ImportSourceRow> ServiceBackend::import_sources() {
  auto rows = on_open_crawl([](OpenCrawlHandle& c) -> SResult<std::vector<ImportSourceRow>> {
    auto sources = stored(c.store->list_import_sources());
    if (!sources) return tl::unexpected(sources.error());
    std::vector<ImportSourceRow> out;
    for (auto& s : *sources) {
      // A column list that cannot be read leaves that source without columns, not the list empty.
      auto cols = stored(c.store->import_columns(s.name));
      // Rows that were read but neither matched nor skipped are the ones not in the crawl: 100
      // read, 70 matched and 10 skipped leave 20. If the stored figures add up to more than was
      // read, the answer is 0 instead of a wrapped number.
      auto used = s.rows_matched + s.rows_skipped;
      out.push_back({s.name, s.file, cols ? columns_of(*cols) : std::vector<ImportColumn>{}, s.rows_read, s.rows_matched,
                     s.rows_read > used ? s.rows_read - used : 0, s.rows_skipped});
    }
    return out;
  });
  return rows ? std::move(*rows) : std::vector<ImportSourceRow>{};
}

ImportStats ServiceBackend::import_source_stats() {
  auto counts = on_open_crawl([](OpenCrawlHandle& c) { return stored(c.store->import_counts()); });
  // Zeros can therefore mean no imports, no open crawl or a failed read.
  if (!counts) return {};
  return {counts->sources, counts->rows, counts->matched, counts->unmatched};
}

// The name is looked up first so that an unknown source gives a clear message. The cached queries
// are dropped only after the store has deleted the source, since a failed delete leaves them
// valid.
void ServiceBackend::delete_import_source(std::string name) {
  auto done = on_open_crawl([name](OpenCrawlHandle& c) -> service::Status {
    auto sources = stored(c.store->list_import_sources());
    if (!sources) return tl::unexpected(sources.error());
    if (std::none_of(sources->begin(), sources->end(), [&](const auto& s) { return s.name == name; }))
      return tl::unexpected(no_such_source(name));
    if (auto ok = c.store->delete_import_source(name); !ok) return tl::unexpected(service::error::from_store_error(ok.error()));
    service::queries::drop_query_caches(c);  // the priority sums may have gone with it
    return {};
  });
  // Having no crawl open is not reported; any other failure reaches the user as a notice, because
  // the method returns nothing.
  if (!done && !done.error().no_crawl) push_notice(1, done.error().message());
}

Expected<ImportedRowsPage> ServiceBackend::imported_rows(ImportedRowsQuery query) {
  // Keeps the page between 1 and 10000 rows: a limit of 0 becomes 1 and 50000 becomes 10000.
  query.limit = std::clamp<std::uint64_t>(query.limit, 1, 10000);
  auto page = on_open_crawl([query](OpenCrawlHandle& c) -> SResult<ImportedRowsPage> {
    // The filter arrives as a plain number, so anything above 2 is lowered to 2 before the cast to
    // keep it within the range used here.
    auto filter = static_cast<store::ImportMatchFilter>(std::min<std::uint8_t>(query.filter, 2));
    auto rows = stored(c.store->query_imported_rows(query.source, filter, query.sort, query.descending, query.offset,
                                                    query.limit));
    if (!rows) return tl::unexpected(rows.error());
    ImportedRowsPage p;
    p.rows = std::move(rows->rows);
    p.total = rows->total;
    // Columns belong to a single source, so a query across all sources leaves them empty.
    if (query.source) {
      // The rows stand without their column names.
      if (auto cols = stored(c.store->import_columns(*query.source))) p.columns = columns_of(*cols);
    }
    return p;
  });
  if (!page) return tl::unexpected(page.error().text());
  return std::move(*page);
}

std::optional<ImportPriority> ServiceBackend::active_import() {
  auto p = on_open_crawl([](OpenCrawlHandle& c) { return stored(c.store->import_priority()); });
  // A failed read looks the same to the caller as having no priority chosen.
  if (!p) return std::nullopt;
  return *p;
}

// An empty choice passes an empty reference to the store, which clears the priority. A given
// choice must name a source with columns, one of those columns, and a numeric one; each test comes
// before the write, so a refused choice leaves the earlier priority in place.
void ServiceBackend::set_active_import(std::optional<std::pair<std::string, std::string>> choice) {
  auto done = on_open_crawl([choice](OpenCrawlHandle& c) -> service::Status {
    std::optional<ImportPriority> ref;
    if (choice) {
      auto cols = stored(c.store->import_columns(choice->first));
      if (!cols) return tl::unexpected(cols.error());
      // An empty column list is taken to mean that no such source exists.
      if (cols->empty()) return tl::unexpected(no_such_source(choice->first));
      auto it = std::find_if(cols->begin(), cols->end(), [&](const auto& col) { return col.name == choice->second; });
      if (it == cols->end())
        return tl::unexpected(service::ServiceError::not_found(
            "the source '" + choice->first + "' has no column '" + choice->second +
            "': choose one of its imported columns"));
      if (!it->numeric)
        return tl::unexpected(service::ServiceError::invalid_input(
            "the column '" + choice->second +
            "' is not numeric: at least 95% of its non-empty cells must be a number; choose a numeric column as "
            "the priority column"));
      ref = ImportPriority{choice->first, choice->second};
    }
    if (auto ok = c.store->set_import_priority(ref); !ok) return tl::unexpected(service::error::from_store_error(ok.error()));
    service::queries::drop_query_caches(c);  // the priority sums follow the chosen column
    return {};
  });
  if (!done && !done.error().no_crawl) push_notice(1, done.error().message());
}

// ---- Server logs -----------------------------------------------------------------------

namespace {

// Fixes the order in which an import's readings are listed, whatever order the service returns
// them in.
constexpr std::string_view kReadingOrder[] = {"logs.bot_error", "logs.hit_not_in_crawl", "logs.indexable_never_hit",
                                              "logs.hit_despite_robots"};

// Fills in only what the stored record carries. Readings, hits, days and formats keep their
// defaults here; `import_server_logs` adds them after a fresh import, while `log_import_info`
// returns the outcome without them.
LogImportOutcome outcome_of(const store::LogImportRecord& r) {
  LogImportOutcome o;
  o.files = r.files;
  o.host = r.host;
  o.lines_read = r.lines_read;
  o.lines_parsed = r.lines_parsed;
  o.lines_unreadable = r.lines_unreadable;
  o.bot_lines = r.bot_lines;
  o.other_host_lines = r.other_host_lines;
  o.first = r.first;
  o.last = r.last;
  o.urls_capped = r.urls_capped;
  return o;
}

}  // namespace

Expected<LogImportOutcome> ServiceBackend::import_server_logs(std::vector<std::string> paths,
                                                              std::optional<std::string> host, LogFormat format,
                                                              LogImportProgress progress, LogImportCancel cancel) {
  service::logs::LogImportRequest request;
  for (auto& p : paths) request.files.emplace_back(p);
  request.host = std::move(host);
  request.format = format;
  // Taken once, before the work starts, so the whole import carries one time however long it runs.
  request.imported_at = core::DateTime::now();
  // The callback holds its own copies of the request and both functions. Either function may be
  // empty and is tested before it is called: without a progress function nothing is reported, and
  // without a cancel function the import runs to its end.
  auto outcome = on_open_crawl([request, progress, cancel](OpenCrawlHandle& c) {
    analysis::logs::ImportProgress on_progress = [progress](std::string_view file, float share) {
      if (progress) progress(file, share);
    };
    auto cancelled = [cancel]() { return cancel && cancel(); };
    return service::logs::import_logs(c, request, on_progress, cancelled);
  });
  if (!outcome) return tl::unexpected(outcome.error().no_crawl ? outcome.error().text() : outcome.error().message());
  auto o = outcome_of(outcome->summary);
  for (auto id : kReadingOrder) {
    // A reading the service did not return is listed as 0, so the outcome always has the same four
    // entries.
    auto it = outcome->readings.find(std::string(id));
    o.readings.emplace_back(std::string(id), it == outcome->readings.end() ? 0 : it->second);
  }
  o.hits_written = outcome->hits;
  o.days_written = outcome->days;
  o.formats = outcome->formats;
  return o;
}

Expected<BotHitPage> ServiceBackend::bot_hit_rows(BotHitsQuery query) {
  // Only the upper end is limited here: 0 stays 0, unlike in `imported_rows`.
  query.limit = std::min<std::uint64_t>(query.limit, 100000);
  auto page = on_open_crawl([query](OpenCrawlHandle& c) {
    // A filter number above 8 is treated as 8, so 200 and 8 ask for the same rows.
    auto filter = static_cast<store::log::BotHitFilter>(std::min<std::uint8_t>(query.filter, 8));
    return stored(c.store->query_bot_urls(filter, query.bot, query.sort, query.descending, query.offset, query.limit));
  });
  if (!page) return tl::unexpected(page.error().text());
  return BotHitPage{std::move(page->rows), page->total};
}

LogFilterCounts ServiceBackend::bot_hits_summary() {
  auto counts = on_open_crawl([](OpenCrawlHandle& c) { return service::logs::filter_counts(*c.store); });
  return counts ? *counts : LogFilterCounts{};
}

std::vector<BotTotal> ServiceBackend::bot_summaries() {
  auto totals = on_open_crawl([](OpenCrawlHandle& c) { return service::logs::bot_totals(*c.store); });
  return totals ? std::move(*totals) : std::vector<BotTotal>{};
}

std::optional<LogImportOutcome> ServiceBackend::log_import_info() {
  auto record = on_open_crawl([](OpenCrawlHandle& c) { return service::logs::log_import_summary(*c.store); });
  // The outer test covers a missing crawl or a failed read, the inner one a crawl that has no log
  // import; both give no outcome.
  if (!record || !*record) return std::nullopt;
  return outcome_of(**record);
}

// Follows `delete_import_source`: a failure becomes a notice, except when no crawl is open.
void ServiceBackend::clear_log_data() {
  auto done = on_open_crawl([](OpenCrawlHandle& c) { return service::logs::clear_log_import(c); });
  if (!done && !done.error().no_crawl) push_notice(1, done.error().message());
}

}  // namespace brinvalk::backend
