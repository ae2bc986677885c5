#pragma once
// The 27 built-in reports of a crawl: each a list of titled tables, built
// from the crawl store and written by the runner as files or one workbook.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/export/writers.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports::reports {

using core::Report;
using core::ReportKind;

struct ReportSection {
  std::string title;
  ExportTable table;
};

// A table held in memory before it becomes a section.
struct TableRows {
  std::vector<std::string> headers;
  std::vector<Row> rows;
};

ReportSection make_section(std::string title, TableRows table);
// The leading headers, then "URLs" and "Share (%)"; one row per item with its
// count and its share of `total` in percent, two decimals (Empty when total is 0).
TableRows breakdown_table(std::vector<std::string> leading_headers, std::vector<std::pair<Row, std::uint64_t>> items,
                          std::uint64_t total);

struct HreflangCollection;

// What the reports of one crawl asked for together share, collected by the
// first of them that needs it: the hreflang reports' annotated pages and the
// answers of their target lookups. For one crawl, while it does not change.
class SharedCollections {
 public:
  SharedCollections();
  ~SharedCollections();
  SharedCollections(const SharedCollections&) = delete;
  SharedCollections& operator=(const SharedCollections&) = delete;

  // Read from `reader` the first time; a failed read is not kept.
  core::Result<HreflangCollection*> hreflang(store::StoreReadSeam& reader);

 private:
  std::unique_ptr<HreflangCollection> hreflang_;
};

// The sections of one report. Four reports (mixed content, snippet lengths,
// orphan pages, browser console) read the crawl only while their tables are
// drained: the reader must stay open until they are written.
core::Result<std::vector<ReportSection>> build_report(store::StoreReadSeam& reader, const Report& kind,
                                                      const core::Thresholds& thresholds,
                                                      SharedCollections* shared = nullptr);

// The stem of a report's files: the slug of its title ("crawl_summary").
std::string report_stem(core::ReportKind kind);

// Builds the report with the default thresholds and writes it into `folder`:
// one workbook for XLSX, else one file per section. Answers the paths
// written; `rows`, when given, receives the data rows of all sections.
// The files are named from `stem`, by default the slug of the report title.
// `done`, when given, receives each file once it is in place, so that a
// caller can tell which are whole when a later section fails. `shared`, when
// given, serves the reports asked for together with this one.
core::Result<std::vector<std::filesystem::path>> run_report(store::StoreReadSeam& reader, const Report& kind,
                                                            Format format, const std::filesystem::path& folder,
                                                            const WriteOptions& options, std::uint64_t* rows = nullptr,
                                                            std::string_view stem = {},
                                                            std::vector<std::filesystem::path>* done = nullptr,
                                                            SharedCollections* shared = nullptr);

// "How this URL was found": the shortest link path from a start page.
core::Result<TableRows> crawl_path_rows(store::StoreReadSeam& reader, std::string_view url);

// None when the hreflang code is valid, else the problem.
std::optional<std::string> check_hreflang_code(std::string_view code);

}  // namespace brinvalk::exports::reports
