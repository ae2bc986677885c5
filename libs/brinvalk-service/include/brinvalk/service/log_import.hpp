#pragma once
// The server-log import of an open crawl and the reads of its stored result:
// one bot-hit row per URL and bot with the bot's family and the robots.txt
// verdict, the import record, the per-bot totals and the filter counts.
// Every operation blocks: run it on the blocking pool.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/analysis/log_import.hpp"
#include "brinvalk/core/records/bot_hits.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/log/log_tables.hpp"

namespace brinvalk::service::logs {

// Fails, storing nothing, on a bot the catalogue does not know:
// "log import: the reader returned the unknown bot '<id>'".
Result<std::vector<core::BotHit>> bot_hit_rows(std::vector<core::BotHit> aggregates,
                                               std::optional<std::string_view> robots_txt);
// File paths as UTF-8 (invalid bytes become U+FFFD).
store::LogImportRecord log_import_record(analysis::logs::LogImportResult statistics, core::DateTime imported_at);

// The finding ids an import recomputes, in byte order.
inline constexpr std::string_view kLogReadings[] = {"logs.bot_error", "logs.hit_despite_robots",
                                                    "logs.hit_not_in_crawl", "logs.indexable_never_hit"};

struct LogImportRequest {
  std::vector<std::filesystem::path> files;  // in reading order
  std::optional<std::string> host;
  analysis::logs::LogFormat format = analysis::logs::LogFormat::Auto;
  core::DateTime imported_at;
};

struct LogImportOutcome {
  store::LogImportRecord summary;
  std::uint64_t hits = 0;  // bot-hit rows written
  std::uint64_t days = 0;  // bot-day rows written
  // The four log findings' distinct URLs after the import, by id.
  std::map<std::string, std::uint64_t> readings;
  // Per file whose format was settled: its path and "combined" or "w3c".
  std::vector<std::pair<std::string, std::string>> formats;
};

inline constexpr std::string_view kCancelledText = "the log import was cancelled; no data was written";

// Reads the logs against the crawl's first start URL, then replaces the
// crawl's previous import (hits, days, record and log findings) in one
// write. A cancel seen before that write fails with kCancelledText and
// leaves the previous import as it was. `progress` gets the file being
// read (empty at the end) and the share of files done. The crawl's cached
// finding counts are dropped.
Result<LogImportOutcome> import_logs(OpenCrawlHandle& crawl, const LogImportRequest& request,
                                     const analysis::logs::ImportProgress& progress,
                                     const std::function<bool()>& cancelled);

// Removes the crawl's log import and computes the log findings again, so
// that none of the removed hits' findings stay. Blocking.
Status clear_log_import(OpenCrawlHandle& crawl);

// The stored import record; none when the crawl has no import.
Result<std::optional<store::LogImportRecord>> log_import_summary(store::CrawlStore& store);
// Most hits first, ties by bot id.
Result<std::vector<store::BotTotal>> bot_totals(store::CrawlStore& store);
Result<store::LogFilterCounts> filter_counts(store::CrawlStore& store);

}  // namespace brinvalk::service::logs
