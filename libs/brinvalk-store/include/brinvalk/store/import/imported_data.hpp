#pragma once
// Spreadsheet or CSV data imported into a crawl, keyed by URL: named sources
// with ordered columns, and one cell per source, URL and column position.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::store {

struct ImportSource {
  std::string name;  // unique per crawl
  std::string file;
  core::DateTime imported_at;
  std::uint64_t rows_read = 0;
  std::uint64_t rows_matched = 0;
  std::uint64_t rows_skipped = 0;

  bool operator==(const ImportSource&) const = default;
};

// A column's position is its index in its source's column list.
struct ImportColumn {
  std::string name;
  bool numeric = false;

  bool operator==(const ImportColumn&) const = default;
};

struct ImportValue {
  std::string source;
  std::string url;  // as imported; need not be a crawled page
  std::uint16_t position = 0;
  std::string text;
  std::optional<double> number;

  bool operator==(const ImportValue&) const = default;
};

// The imported column chosen as the crawl's priority.
using ImportRef = core::ImportPriority;

// One (source, URL) row of the imported-data table.
struct ImportedRow {
  struct Cell {
    std::string text;
    std::optional<double> number;
    bool operator==(const Cell&) const = default;
  };
  std::string source;
  std::string url;
  bool matched = false;     // a page of the crawl has exactly this URL
  std::vector<Cell> values;  // in position order

  bool operator==(const ImportedRow&) const = default;
};

struct ImportedRowsPage {
  std::vector<ImportedRow> rows;
  std::uint64_t total = 0;
};

enum class ImportMatchFilter : std::uint8_t { All, Matched, Unmatched };

struct UrlImportValue {
  std::string source;
  std::string column;
  std::string text;
  std::optional<double> number;

  bool operator==(const UrlImportValue&) const = default;
};

struct ImportCounts {
  std::uint64_t sources = 0;
  std::uint64_t rows = 0;
  std::uint64_t matched = 0;
  std::uint64_t unmatched = 0;

  bool operator==(const ImportCounts&) const = default;
};

}  // namespace brinvalk::store
