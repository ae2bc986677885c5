#pragma once
// The records that cross the Backend interface: what the window polls (state,
// progress, notices, finished jobs) and what the crawl screens, history,
// comparison, imports and server logs get back. Records the lower layers
// already define are used as they are.
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/log_formats.hpp"
#include "brinvalk/analysis/serp.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/bot_hits.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/crawler/events.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/store/accepted/accepted.hpp"
#include "brinvalk/store/import/imported_data.hpp"
#include "brinvalk/store/log/log_tables.hpp"
#include "brinvalk/store/read/links.hpp"
#include "brinvalk/store/read/site_views.hpp"
#include "brinvalk/store/records.hpp"

namespace brinvalk::backend {

using core::CrawlConfig;
using core::CrawlState;
using crawler::CrawlEvent;
using crawler::CrawlProgress;

// "Active": running, paused or analysing.
inline bool is_active(CrawlState s) {
  return s == CrawlState::Running || s == CrawlState::Paused || s == CrawlState::Analysing;
}

// ---- Notices and finished jobs ---------------------------------------------

enum class NoticeKind : std::uint8_t { Info = 0, Error = 1 };

struct PendingUiEvent {
  std::uint8_t kind = 0;  // bit 0: error
  std::string message;
  bool operator==(const PendingUiEvent&) const = default;
};

namespace finished {
struct Crawl {
  std::uint64_t pages = 0;
  bool ok = false;
  bool operator==(const Crawl&) const = default;
};
struct Download {
  std::string site;
  std::uint64_t files = 0;
  bool ok = false;
  bool operator==(const Download&) const = default;
};
struct Schedule {
  std::string name;
  bool ok = false;
  bool regression = false;
  bool operator==(const Schedule&) const = default;
};
struct Chromium {
  std::string text;
  bool ok = false;
  bool operator==(const Chromium&) const = default;
};
struct Export {
  std::string text;
  bool ok = false;
  bool operator==(const Export&) const = default;
};
struct Compare {
  bool ok = false;
  bool operator==(const Compare&) const = default;
};
}  // namespace finished

using FinishedJob = std::variant<finished::Crawl, finished::Download, finished::Schedule, finished::Chromium,
                                 finished::Export, finished::Compare>;

// ---- Crawl tables and counts -----------------------------------------------

struct TableSort {
  std::uint8_t column = 0;  // position in the pages table's column list
  bool ascending = true;
};

struct TableQuery {
  // An overview filter id, a tab key ("internal.all"), an issue id, a
  // plugin issue id ("plugin.…"), or empty for every page.
  std::string filter;
  std::string search;
  std::optional<TableSort> sort;
};

struct PageRowsResult {
  std::vector<core::PageRecord> rows;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
};

using core::HealthRecord;

// ---- Findings ----------------------------------------------------------------

struct FindingRow {
  std::string id;
  std::string label;
  std::string description;
  std::string fix;
  std::uint64_t count = 0;
  std::uint64_t base = 0;  // the URLs the finding can apply to: its share's denominator
  std::optional<double> priority_sum;
  core::TabId tab{};
  analysis::FilterKind kind = analysis::FilterKind::Error;
  std::uint8_t priority = 0;  // 0 low, 1 medium, 2 high
  bool is_plugin = false;
  bool operator==(const FindingRow&) const = default;
};

// Priority scores, highest first: the IEEE total order of the sums (a NaN
// sorts too), a finding without one counted as +0.0.
inline bool higher_score(const FindingRow& a, const FindingRow& b) {
  return std::strong_order(a.priority_sum.value_or(0.0), b.priority_sum.value_or(0.0)) > 0;
}

struct FindingsOverview {
  std::vector<FindingRow> rows;
  std::vector<store::AcceptedFinding> accepted;
  std::optional<std::pair<std::string, std::string>> priority;  // (source, column)
  bool operator==(const FindingsOverview&) const = default;
};

// ---- URL detail ----------------------------------------------------------------

struct SimilarPage {
  std::string url;
  double similarity = 0;  // 0 to 1
  bool operator==(const SimilarPage&) const = default;
};

struct NgramCount {
  std::string ngram;  // words joined by single spaces
  std::uint32_t count = 0;
  std::uint32_t pages = 0;
  bool operator==(const NgramCount&) const = default;
};

using KeywordGrade = analysis::keyword::KeywordGrade;
using SerpPreview = analysis::serp::SerpPreview;

struct PluginValue {
  std::string plugin;
  std::string column;
  std::string label;  // the declared column's, else the column id
  std::string value;
};

struct ImportedValue {
  std::string source;
  std::string column;
  std::string text;
  std::optional<double> number;
};

struct UrlDetail {
  core::PageRecord record;
  std::vector<core::Link> inlinks;   // first 200, stored order
  std::vector<core::Link> outlinks;  // first 200, stored order
  std::vector<std::pair<std::string, std::string>> findings;  // (issue id, detail), by issue id
  std::vector<SimilarPage> similar;
  std::vector<PluginValue> plugin_values;
  std::vector<core::BotHit> bot_hits;
  std::vector<ImportedValue> imported_values;
  std::optional<std::string> html;
  std::optional<std::string> rendered_html;
  std::map<std::string, std::uint16_t> outlink_status;  // crawled link targets
  std::uint64_t inlinks_total = 0;
  std::uint64_t outlinks_total = 0;
  // The record's link figures are written by the analysis after the crawl;
  // until then they read 0.
  bool links_counted = true;
};

// ---- Site views ----------------------------------------------------------------

struct StructureNode {
  std::string name;
  std::vector<StructureNode> children;
  std::uint64_t pages = 0;
  bool operator==(const StructureNode&) const = default;
};

struct ResponseBucket {
  std::string label;
  std::uint64_t count = 0;
  std::uint64_t from_ms = 0;  // the bucket's lower bound, inclusive
  bool operator==(const ResponseBucket&) const = default;
};

struct GraphNode {
  std::uint32_t index = 0;
  std::uint32_t depth = 0;
  float size = 0;
  std::uint16_t status = 0;
  bool operator==(const GraphNode&) const = default;
};

struct GraphData {
  std::vector<GraphNode> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (from, to) node indexes
  std::vector<std::string> labels;                             // one per node
  // The folder tree: each node's page count, which the screen writes in its
  // language beside the folder's path; empty for the link graph.
  std::vector<std::uint64_t> folder_pages;
};

// ---- History and comparison ------------------------------------------------------

enum class CrawlModeTag : std::uint8_t { Spider, List };

struct CrawlHistoryRow {
  std::optional<std::uint64_t> elapsed_secs;
  std::string path;  // what the other stored-crawl operations take back
  std::string id;
  std::string name;  // shown for the crawl; the id until renamed
  std::string start_url;
  std::string created;   // local time, "%Y-%m-%d %H:%M"
  std::string location;  // shown for the file; the path here
  std::uint64_t pages = 0;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint8_t> health;
  bool resumable = false;
  bool is_current = false;
  std::optional<CrawlModeTag> mode;
  CrawlState state = CrawlState::Idle;
  bool operator==(const CrawlHistoryRow&) const = default;
};

struct ComparisonRow {
  std::string url;
  std::string change;  // change kinds joined by ","; "New"; "Removed"
  bool operator==(const ComparisonRow&) const = default;
};

struct ComparisonResult {
  std::vector<ComparisonRow> rows;  // ≤ 300 changed, then ≤ 100 new, then ≤ 100 removed
  std::uint64_t baseline_urls = 0;
  std::uint64_t current_urls = 0;
  std::uint64_t new_urls = 0;
  std::uint64_t removed_urls = 0;
  std::uint64_t titles_changed = 0;
  std::uint64_t content_changed = 0;
  std::uint64_t status_changed = 0;
  std::uint64_t issues_fixed = 0;
  std::uint64_t issues_new = 0;
  std::uint64_t changed_urls = 0;
  // The second crawl given is the older one and was taken as the baseline.
  bool swapped = false;
  bool operator==(const ComparisonResult&) const = default;
};

// ---- Links ---------------------------------------------------------------------

using store::BrokenLinkCounts;
using store::BrokenLinkQuery;
using store::BrokenLinkRow;
using store::LinkOpportunityQuery;
using LinkOpportunityRow = store::LinkOpportunity;

struct BrokenLinkRows {
  std::vector<BrokenLinkRow> rows;
  std::uint64_t total = 0;
};

struct LinkOpportunityRows {
  std::vector<LinkOpportunityRow> rows;
  std::uint64_t total = 0;
};

// ---- Exports -------------------------------------------------------------------

struct ExportResult {
  std::vector<std::string> paths;
  std::uint64_t count = 0;  // rows, files or sitemap entries, by operation
  bool operator==(const ExportResult&) const = default;
};

struct AiFixExport {
  std::vector<std::string> paths;
  std::uint64_t rows = 0;
};

// ---- Data import ---------------------------------------------------------------

using ImportColumn = service::import::ImportColumnInfo;
using ImportDelimiter = exports::import::Delimiter;
using core::ImportPriority;

struct ImportPreview {
  std::optional<std::uint64_t> url_column;
  std::vector<ImportColumn> columns;
  std::vector<std::vector<std::string>> sample_rows;  // ≤ 5, as wide as columns
  bool has_header = false;
  std::optional<ImportDelimiter> delimiter;  // none for spreadsheets
};

struct ImportOutcome {
  std::string source;
  std::vector<ImportColumn> columns;
  std::uint64_t rows_read = 0;
  std::uint64_t rows_matched = 0;
  std::uint64_t rows_not_in_crawl = 0;
  std::uint64_t rows_skipped = 0;
};

struct ImportSourceRow {
  std::string name;
  std::string file;
  std::vector<ImportColumn> columns;
  std::uint64_t rows_read = 0;
  std::uint64_t rows_matched = 0;
  std::uint64_t rows_not_in_crawl = 0;
  std::uint64_t rows_skipped = 0;
};

struct ImportStats {
  std::uint64_t sources = 0;
  std::uint64_t urls = 0;
  std::uint64_t matched = 0;
  std::uint64_t not_in_crawl = 0;
  bool operator==(const ImportStats&) const = default;
};

struct ImportedRowsQuery {
  std::optional<std::string> source;
  std::optional<std::string> sort;
  std::uint64_t offset = 0;
  std::uint64_t limit = 100;  // 1 to 10000
  bool descending = false;
  std::uint8_t filter = 0;  // 0 all, 1 crawled pages, 2 not in the crawl
};

struct ImportedRowsPage {
  std::vector<store::ImportedRow> rows;
  std::vector<ImportColumn> columns;  // of the queried source
  std::uint64_t total = 0;
};

// ---- Server logs -----------------------------------------------------------------

using analysis::logs::LogFormat;
using store::BotTotal;
using store::BotUrlRow;
using store::LogFilterCounts;

struct LogImportOutcome {
  std::vector<std::string> files;
  std::string host;
  // The four logs findings after the import, in the order logs.bot_error,
  // logs.hit_not_in_crawl, logs.indexable_never_hit, logs.hit_despite_robots.
  std::vector<std::pair<std::string, std::uint64_t>> readings;
  std::uint64_t lines_read = 0;
  std::uint64_t lines_parsed = 0;
  std::uint64_t lines_unreadable = 0;
  std::uint64_t bot_lines = 0;
  std::uint64_t other_host_lines = 0;
  std::uint64_t hits_written = 0;
  std::uint64_t days_written = 0;
  // (file, format name: "combined", "w3c" or another), one per file read.
  std::vector<std::pair<std::string, std::string>> formats;
  std::optional<core::DateTime> first;  // local date-times
  std::optional<core::DateTime> last;
  bool urls_capped = false;
};

struct BotHitsQuery {
  std::optional<std::string> bot;
  std::optional<std::string> sort;
  std::uint64_t offset = 0;
  std::uint64_t limit = 100;  // at most 100000
  bool descending = false;
  std::uint8_t filter = 0;  // the nine bot-hits filters, in LogFilterCounts order
};

struct BotHitPage {
  std::vector<BotUrlRow> rows;
  std::uint64_t total = 0;
};

// Progress of a log import: the file being read (empty at the end) and the
// share of files done; the cancel hook is polled between reads.
using LogImportProgress = std::function<void(std::string_view file, float fraction)>;
using LogImportCancel = std::function<bool()>;

}  // namespace brinvalk::backend
