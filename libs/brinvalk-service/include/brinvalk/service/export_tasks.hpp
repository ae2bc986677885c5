#pragma once
// Exports of an open crawl: the blocking bodies that write one tab, bulk
// export, report or preset, and the runner that names the outputs of a list
// of export requests and runs them one after the other (the command line's
// exports and a schedule's exports after its run).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::exports::reports {
class SharedCollections;
}

namespace brinvalk::service::exports {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Blocking bodies. Parent folders are made as needed; a failure can leave
// partial output behind. Once `cancel` is set, the file being written fails
// with "cancelled" and is not kept.

// Writes the tab (narrowed to the filter) to `path`; answers the rows written.
Result<std::uint64_t> write_tab_export(const Service& service, OpenCrawlHandle& crawl, core::TabId tab,
                                       const std::optional<std::string>& filter, core::Format format, bool csv_bom,
                                       const fs::path& path, ::brinvalk::exports::CancelFlag cancel = {});
Result<Paths> tab_export_task(const Service& service, OpenCrawlHandle& crawl, core::TabId tab,
                              const std::optional<std::string>& filter, core::Format format, bool csv_bom,
                              const fs::path& path);
// A table kind writes the file `path`; a per-URL kind fills the folder
// `path` and answers the folder. Never a byte-order mark. The writer answers
// the rows of a table, or the files of a per-URL kind.
Result<std::uint64_t> write_bulk_export(const Service& service, OpenCrawlHandle& crawl, const core::BulkExport& kind,
                                        core::Format format, const fs::path& path,
                                        ::brinvalk::exports::CancelFlag cancel = {});
Result<Paths> bulk_export_task(const Service& service, OpenCrawlHandle& crawl, const core::BulkExport& kind,
                               core::Format format, const fs::path& path);
// `rows`, when given, receives the data rows written; `stem` names the
// files (by default the report title's slug); `done` each file once it is
// in place; `shared` serves the reports of one crawl asked for together.
Result<Paths> report_task(const Service& service, OpenCrawlHandle& crawl, const core::Report& kind,
                          core::Format format, const fs::path& folder, std::uint64_t* rows = nullptr,
                          std::string_view stem = {}, ::brinvalk::exports::CancelFlag cancel = {},
                          Paths* done = nullptr, ::brinvalk::exports::reports::SharedCollections* shared = nullptr);
Result<Paths> preset_task(const Service& service, OpenCrawlHandle& crawl, const core::ExportPreset& preset,
                          const fs::path& folder, Paths* done = nullptr);

// Output names inside an export folder: the tab's label ("-" and the filter
// when there is one) or the bulk export's title as a tidy stem. A per-URL
// bulk kind names a folder, without extension.
fs::path tab_export_path(const fs::path& folder, core::TabId tab, const std::optional<std::string>& filter,
                         core::Format format);
fs::path bulk_export_path(const fs::path& folder, core::BulkExportKind kind, core::Format format);

// Runs the requests in order against the open crawl and answers every path
// written (for a cards export its folder). Folder patterns are expanded once per run ({date}, {time} in local
// time of `at`, the clock's now when unset; {crawl} the crawl id). The first failure ends the run; files already
// written stay, and its error names them.
boost::asio::awaitable<Result<Paths>> run_exports(std::shared_ptr<Service> service, std::string crawl_id,
                                                  std::vector<core::ExportSpec> specs,
                                                  std::optional<core::DateTime> at = std::nullopt);

}  // namespace brinvalk::service::exports
