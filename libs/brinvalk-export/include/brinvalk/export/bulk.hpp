#pragma once
// Bulk exports: crawl-wide tables (links, images, headers, cookies, findings,
// imported data, bot hits, redirect hops) and the per-URL file exports.
#include <cstdint>
#include <filesystem>
#include <string>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/export/util.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports::util {

using core::BulkExport;
using core::BulkExportKind;

// Kinds below SavedHtml are tables; the others write one file per page.
inline bool is_table_kind(BulkExportKind kind) { return kind < BulkExportKind::SavedHtml; }

// The table of a table kind. Work that decides the columns or needs a whole
// pass is done here; rows are read while the table is drained, and the reader
// must stay open until then.
core::Result<ExportTable> build_bulk_table(store::StoreReadSeam& reader, const BulkExport& kind,
                                           const UrlExclusion& excluded = {});

// The 13 cells of a link row.
Row build_link_row(const core::Link& link, const PageStatusMap& statuses);

struct PageFilesSummary {
  std::string folder;
  std::uint64_t files = 0;
  std::uint64_t skipped = 0;  // pages with nothing to write for the kind
  bool operator==(const PageFilesSummary&) const = default;
};

// One file per crawled page for the five file kinds, then "_index.csv". Once
// `cancel` is set no further page file is written and the index is not kept.
core::Result<PageFilesSummary> export_page_files(store::StoreReadSeam& reader, BulkExportKind kind,
                                                 const std::filesystem::path& folder, CancelFlag cancel = {});
// The URL's file name: a cleaned stem, "-", the FNV-1a hash's low 32 bits in hex, the extension.
std::string page_file_name(std::string_view url, std::string_view extension);

}  // namespace brinvalk::exports::util
