#pragma once
// Data files keyed by URL imported into a crawl: the file is inspected once
// (kind, delimiter, header, columns, URL column, numeric columns, counts),
// then read again as a stream of value records that the store writes in one
// transaction, 5000 at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/export/import/table.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::import {

inline constexpr std::size_t kMaxImportColumns = 30;
inline constexpr std::size_t kMaxImportSources = 8;
inline constexpr std::size_t kImportSampleRows = 101;
inline constexpr std::size_t kImportBatchValues = 5000;
// Share of a column's non-empty cells that must be numbers.
inline constexpr double kNumericShare = 0.95;

struct ImportPlan {
  std::vector<store::ImportColumn> columns;  // one per position below column_count
  std::size_t column_count = 0;
  std::size_t url_column = 0;
  std::string url_column_name;
  bool has_header = false;
  brinvalk::exports::import::Delimiter delimiter = brinvalk::exports::import::Delimiter::Comma;
  std::uint64_t rows = 0;     // data rows with a non-blank cell
  std::uint64_t matched = 0;  // distinct URLs that are pages of the crawl
  std::uint64_t skipped = 0;  // rows without a usable URL, or repeating one
  std::optional<core::ImportPriority> priority;
  std::optional<std::size_t> priority_column;
  std::unordered_set<std::string> urls;
};

// The data rows of a file, read a second time after the inspection. Borrows
// the plan, configuration and source name.
struct ImportRows {
  brinvalk::exports::import::ImportedTable table;
  std::optional<std::string> base;
  const ImportPlan* plan = nullptr;
  const core::CrawlConfig* config = nullptr;
  const std::string* source = nullptr;
  std::unordered_set<std::string> urls;  // a URL leaves at its first row
  const std::atomic<bool>* cancel = nullptr;  // read before each row
};

// Set by whoever gives up on an import (an MCP client that cancelled its call).
using ImportCancel = std::shared_ptr<const std::atomic<bool>>;
// The error of an import stopped by its cancel flag; its transaction is rolled back.
ServiceError import_cancelled();

// The row's URL: an http(s) cell, or a site path resolved against the base,
// normalised as the crawl normalises links; none otherwise.
std::optional<std::string> url_from_cell(std::string_view cell, const std::optional<std::string>& base,
                                         const core::CrawlConfig& config);

// "Column N" (1-based) where the header has no name for the position.
std::string column_name(const std::optional<brinvalk::exports::import::Row>& header, std::size_t position);

Result<ImportPlan> inspect_import_file(store::CrawlStore& store, const std::filesystem::path& path,
                                       const core::CrawlConfig& config, const std::string& source,
                                       std::optional<std::size_t> url_column,
                                       std::optional<std::size_t> priority_column,
                                       const std::atomic<bool>* cancel = nullptr);

Result<ImportRows> open_import_rows(const std::filesystem::path& path, const core::CrawlConfig& config,
                                    const ImportPlan& plan, const std::string& source,
                                    std::unordered_set<std::string> urls);

// The next batch of at least kImportBatchValues values (whole rows), none
// when the file is exhausted and the batch is empty.
core::Result<std::optional<std::vector<store::ImportValue>>> read_import_rows(ImportRows& rows);

// The source, its columns and every value of the stream in one transaction.
core::Status write_import(store::CrawlStore& store, const store::ImportSource& source,
                          const std::vector<store::ImportColumn>& columns, ImportRows& rows);

struct ImportColumnInfo {
  std::string name;
  bool numeric = false;
  bool operator==(const ImportColumnInfo&) const = default;
};

// A look at a data file before it is imported: its columns (numeric where
// 95 % of the non-empty cells of the first 100 data rows are numbers), the
// first 5 data rows as wide as the columns, and the URL column found
// against the origin of the start URL.
struct ImportFilePreview {
  std::optional<std::size_t> url_column;
  std::vector<ImportColumnInfo> columns;
  std::vector<std::vector<std::string>> sample_rows;
  bool has_header = false;
  std::optional<brinvalk::exports::import::Delimiter> delimiter;  // none for spreadsheets
};
inline constexpr std::size_t kPreviewRows = 5;
// The first `limit` rows, each cut or padded with empty texts to `width`.
std::vector<std::vector<std::string>> preview_rows(std::span<const std::vector<std::string>> rows,
                                                   std::size_t limit, std::size_t width);
// Blocking.
Result<ImportFilePreview> preview_import_file(const std::filesystem::path& path,
                                              const std::optional<std::string>& start_url);

struct ImportResult {
  std::string source;
  std::string file;  // the path as text, invalid UTF-8 replaced
  std::uint64_t rows_read = 0;
  std::uint64_t rows_matched = 0;
  std::uint64_t rows_not_in_crawl = 0;
  std::uint64_t rows_skipped = 0;
  std::vector<ImportColumnInfo> columns;
  std::uint64_t url_column = 0;
  std::string url_column_name;
  std::optional<std::uint64_t> priority_column;
  std::optional<std::string> priority_column_name;
  bool operator==(const ImportResult&) const = default;
};

// The blocking import of one file into an open crawl: checks, inspection,
// the one-transaction write and the crawl's priority column. Once `cancel` is
// set the import stops with import_cancelled() and the crawl keeps its earlier data.
Result<ImportResult> import_file_blocking(OpenCrawlHandle& crawl, const std::filesystem::path& path,
                                          const std::string& name, std::optional<std::size_t> url_column,
                                          std::optional<std::size_t> priority_column, ImportCancel cancel = {});

// The service's data import: the name trimmed and required, then the
// blocking import on the blocking pool.
boost::asio::awaitable<Result<ImportResult>> import_data(std::shared_ptr<Service> service, std::string crawl_id,
                                                         std::filesystem::path path, std::string name,
                                                         std::optional<std::size_t> url_column,
                                                         std::optional<std::size_t> priority_column,
                                                         ImportCancel cancel = {});

}  // namespace brinvalk::service::import

namespace brinvalk::service::queries {

struct ImportedValue {
  std::string source;
  std::string column;
  std::string text;
  std::optional<double> number;
  bool operator==(const ImportedValue&) const = default;
};

// By source name, then column position; empty for a URL without values.
Result<std::vector<ImportedValue>> imported_values(OpenCrawlHandle& crawl, std::string_view url);

}  // namespace brinvalk::service::queries

BRINVALK_JSON_RECORD(brinvalk::service::import::ImportColumnInfo)
BRINVALK_JSON_RECORD(brinvalk::service::import::ImportResult)
