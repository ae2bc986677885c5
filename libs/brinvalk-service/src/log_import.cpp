/*
 * Imports web server logs into an open crawl, and reads or clears what an import stored. The
 * import reads the files, builds the bot hit rows with the help of robots.txt, writes them to the
 * store, then derives the findings from the stored rows and counts them for the answer. Clearing
 * runs the same findings pass once the import is gone. Store errors become service errors on the
 * way out. Hits, days and formats must be taken from the reader's result before the rest is moved
 * into the summary record.
 */
#include "brinvalk/service/log_import.hpp"

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/analysis/log_findings.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/query_caches.hpp"

namespace brinvalk::service::logs {

Result<std::vector<core::BotHit>> bot_hit_rows(std::vector<core::BotHit> aggregates,
                                               std::optional<std::string_view> robots_txt) {
  auto rows = analysis::logs::bot_hit_rows(std::move(aggregates), robots_txt);
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  return std::move(*rows);
}

// Takes the statistics by value so that the host can be moved out. Digits below the millisecond
// are cut off, not rounded: 123'456'789 nanoseconds give 123 * 1'000'000 = 123'000'000.
store::LogImportRecord log_import_record(analysis::logs::LogImportResult statistics, core::DateTime imported_at) {
  store::LogImportRecord r;
  // The crawl file keeps milliseconds: the answer of an import shows the
  // time that reading the import back gives.
  r.imported_at = {imported_at.secs, imported_at.nanos / 1'000'000 * 1'000'000};
  // A path is a string of bytes with no promised encoding here, so it is turned into valid UTF-8
  // for the record.
  for (const auto& f : statistics.files) r.files.push_back(core::lossy_utf8(f.native()));
  r.lines_read = statistics.lines_read;
  r.lines_parsed = statistics.lines_parsed;
  r.lines_unreadable = statistics.lines_unreadable;
  r.bot_lines = statistics.bot_lines;
  r.other_host_lines = statistics.other_host_lines;
  r.first = statistics.first;
  r.last = statistics.last;
  r.host = std::move(statistics.host);
  r.urls_capped = statistics.urls_capped;
  return r;
}

namespace {

template <class T>
Result<T> stored(core::Result<T> r) {
  if (!r) return unexpected(error::from_store_error(r.error()));
  return std::move(*r);
}

}  // namespace

Result<LogImportOutcome> import_logs(OpenCrawlHandle& crawl, const LogImportRequest& request,
                                     const analysis::logs::ImportProgress& progress,
                                     const std::function<bool()>& cancelled) {
  auto& store = *crawl.store;
  const auto config = store.config();
  if (config.start_urls.empty())
    return unexpected(
        ServiceError::invalid_input("the crawl has no start URL: import the log into a crawl that has one"));
  // A crawl that another process (or handle) writes refuses the import's
  // write: said before the logs are read, not after their last line.
  if (auto writable = store.require_writer(); !writable) return unexpected(error::from_store_error(writable.error()));
  crawls::ReleaseWriterAtEnd release(crawl);
  const auto is_cancelled = [&] { return cancelled && cancelled(); };
  // A view into the request, which has to stay alive while the logs are read; it stays empty when
  // the request names no host.
  std::optional<std::string_view> host;
  if (request.host) host = *request.host;
  auto read = analysis::logs::import_server_logs(request.files, config.start_urls.front(), host, request.format,
                                                 config.url_rewrite, progress, is_cancelled);
  // Asked before the read's own error, so that a cancelled import answers with the conflict
  // whatever the reader returned.
  if (is_cancelled()) return unexpected(ServiceError::conflict(std::string(kCancelledText)));
  if (!read) {
    // The reader's own texts say which file and why.
    if (read.error().kind == core::ErrorKind::Parse)
      return unexpected(ServiceError::invalid_input(read.error().message));
    return unexpected(error::from_store_error(read.error()));
  }

  auto facts = stored(store.site_facts());
  if (!facts) return unexpected(facts.error());
  // Views the text inside `facts`, which must therefore outlive the call that builds the rows.
  std::optional<std::string_view> robots;
  if (*facts && (*facts)->robots_txt) robots = *(*facts)->robots_txt;
  auto hits = bot_hit_rows(std::move(read->hits), robots);
  if (!hits) return unexpected(hits.error());
  auto days = std::move(read->days);

  LogImportOutcome out;
  for (const auto& [file, format] : read->formats)
    out.formats.emplace_back(file, std::string(analysis::logs::format_name(format)));
  out.summary = log_import_record(std::move(*read), request.imported_at);
  // Counted now, because both vectors are emptied after the write.
  out.hits = hits->size();
  out.days = days.size();
  // The last point where stopping leaves the previous import whole.
  if (is_cancelled()) return unexpected(ServiceError::conflict(std::string(kCancelledText)));

  if (auto w = store.write_log_import(out.summary, *hits, days); !w)
    return unexpected(error::from_store_error(w.error()));
  // Freed before the findings pass, which reads the stored hits again.
  std::vector<core::BotHit>().swap(*hits);
  // Swapping with an empty temporary gives the memory back at once; clear() would keep the
  // capacity.
  std::vector<core::BotDay>().swap(days);
  auto findings = analysis::logs::collect_log_issues(store, store);
  if (findings) findings = store.flush();
  // Runs before the error return: the new import is already written, so older cached answers are
  // stale even when the findings pass fails.
  queries::drop_query_caches(crawl);
  if (!findings) return unexpected(error::from_store_error(findings.error()));

  auto counts = stored(store.issue_counts());
  if (!counts) return unexpected(counts.error());
  // Each reading starts at 0, so one without a finding is still in the answer; counts of other
  // issue ids are passed over.
  for (auto id : kLogReadings) out.readings.emplace(std::string(id), 0);
  for (const auto& c : *counts)
    if (auto it = out.readings.find(c.issue_id); it != out.readings.end())
      it->second = static_cast<std::uint64_t>(std::max<std::int64_t>(c.count, 0));
  return out;
}

Result<std::optional<store::LogImportRecord>> log_import_summary(store::CrawlStore& store) {
  return stored(store.read_log_import());
}

Result<std::vector<store::BotTotal>> bot_totals(store::CrawlStore& store) { return stored(store.bot_summaries()); }

Result<store::LogFilterCounts> filter_counts(store::CrawlStore& store) { return stored(store.log_filter_counts()); }

Status clear_log_import(OpenCrawlHandle& crawl) {
  auto& store = *crawl.store;
  // Each step runs if the one before it succeeded, and the first error is the one returned. The
  // caches are dropped either way, since the store may have changed before a later step failed.
  auto done = store.clear_log_import();
  if (done) done = analysis::logs::collect_log_issues(store, store);
  if (done) done = store.flush();
  queries::drop_query_caches(crawl);
  if (!done) return unexpected(error::from_store_error(done.error()));
  return {};
}

}  // namespace brinvalk::service::logs
