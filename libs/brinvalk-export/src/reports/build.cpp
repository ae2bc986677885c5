// Report dispatch, the shared table shapes, and the runner.
#include <cmath>

#include "brinvalk/export/xlsx.hpp"
#include "brinvalk/store/seams.hpp"
#include "file_out.hpp"
#include "report_parts.hpp"

namespace brinvalk::exports::reports {

// Takes a table already gathered in memory and moves its headers and rows on, so the caller's
// table is spent afterwards. The streaming reports skip this step and pair a title directly with
// an ExportTable that has a source.
ReportSection make_section(std::string title, TableRows table) {
  return ReportSection{std::move(title), prepared_table(std::move(table.headers), std::move(table.rows))};
}

// The leading cells in each item must match leading_headers in number, because the count and share
// are appended after them. The total comes from the caller and is not summed from the items, so
// the shares need not add up to 100.
TableRows breakdown_table(std::vector<std::string> leading_headers, std::vector<std::pair<Row, std::uint64_t>> items,
                          std::uint64_t total) {
  TableRows t;
  t.headers = std::move(leading_headers);
  t.headers.push_back("URLs");
  t.headers.push_back("Share (%)");
  t.rows.reserve(items.size());
  for (auto& [cells, count] : items) {
    Row row = std::move(cells);
    row.push_back(static_cast<std::int64_t>(count));
    // A zero total has no meaningful share, so the cell stays empty and the division is avoided.
    if (total == 0) {
      row.push_back(empty_cell());
    } else {
      // Scaling before rounding keeps two decimals: 1 of 3 gives 3333.33, which rounds to 3333 and
      // becomes 33.33.
      row.push_back(std::round(static_cast<double>(count) * 10000.0 / static_cast<double>(total)) / 100.0);
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Streaming sections returned from here still read from the store while they are written, so the
// reader must outlive them and a store error can surface after this call has succeeded.
core::Result<std::vector<ReportSection>> build_report(store::StoreReadSeam& reader, const Report& kind,
                                                      const core::Thresholds& thresholds, SharedCollections* shared) {
  using K = ReportKind;
  switch (kind.kind) {
    case K::CrawlSummary: return crawl_summary(reader);
    case K::RedirectMap:
    case K::RedirectHops:
    case K::RedirectCanonicalPaths:
    case K::RedirectsEndingInErrors:
    case K::CanonicalHops: return chain_report(reader, kind.kind);
    case K::CanonicalsToNonIndexable: return canonicals_to_non_indexable(reader);
    case K::MixedContent:
    case K::SnippetLengths:
    case K::OrphanPages:
    case K::BrowserConsole: return streaming_report(reader, kind.kind, thresholds);
    case K::StructuredData: return structured_data(reader);
    case K::ResponseHeaderInventory: return header_inventory(reader);
    case K::CookieInventory: return cookie_inventory(reader);
    case K::CrawlPath: {
      auto rows = crawl_path_rows(reader, kind.url);
      if (!rows) return core::unexpected(rows.error());
      std::vector<ReportSection> out;
      out.push_back(make_section("How this URL was found", std::move(*rows)));
      return out;
    }
    // Kinds without a case above land in the hreflang reports, so a new kind outside that family
    // needs its own case.
    default: return hreflang_report(reader, kind.kind, shared);
  }
}

std::string report_stem(core::ReportKind kind) { return writers::slugify(core::report_title(kind)); }

// `done` receives each path once its file is complete, so a caller still knows what was written
// when a later section fails and the returned list is lost. `rows` is set on full success alone.
core::Result<std::vector<std::filesystem::path>> run_report(store::StoreReadSeam& reader, const Report& kind,
                                                            Format format, const std::filesystem::path& folder,
                                                            const WriteOptions& options, std::uint64_t* rows,
                                                            std::string_view file_stem,
                                                            std::vector<std::filesystem::path>* done,
                                                            SharedCollections* shared) {
  std::uint64_t written_rows = 0;
  auto sections = build_report(reader, kind, core::Thresholds{}, shared);
  if (!sections) return core::unexpected(sections.error());
  std::string stem = file_stem.empty() ? report_stem(kind.kind) : std::string(file_stem);
  if (auto st = create_folder(folder); !st) return core::unexpected(st.error());
  std::vector<std::filesystem::path> written;
  if (format == Format::Xlsx) {
    writers::XlsxBook book(options.rows_per_sheet);
    for (auto& s : *sections) {
      // The book writer is not given the options, so cancellation is wrapped around the table
      // here; write_table below receives them whole.
      auto added = writers::add_table_to_book(book, s.title, stop_when_cancelled(std::move(s.table), options.cancel));
      if (!added) return core::unexpected(added.error());
      written_rows += added->rows;
    }
    auto path = writers::output_path(folder, stem, Format::Xlsx);
    if (auto st = writers::save_book(std::move(book), path); !st) return core::unexpected(st.error());
    written.push_back(path);
    if (done) done->push_back(path);
    if (rows) *rows = written_rows;
    return written;
  }
  // A single section takes the bare stem. Several sections would overwrite each other under it, so
  // each adds its slugified title, and titles within one report must stay distinct once slugified.
  bool several = sections->size() > 1;
  for (auto& s : *sections) {
    std::string base = several ? stem + "_" + writers::slugify(s.title) : stem;
    auto path = writers::output_path(folder, base, format);
    auto summary = writers::write_table(std::move(s.table), format, path, options);
    if (!summary) return core::unexpected(summary.error());
    written_rows += summary->rows;
    written.push_back(path);
    if (done) done->push_back(path);
  }
  if (rows) *rows = written_rows;
  return written;
}

}  // namespace brinvalk::exports::reports
