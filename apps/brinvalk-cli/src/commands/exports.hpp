#pragma once
// The export options and names every exporting command shares: the export
// list made of `--export`, `--bulk-export`, `--report` and `--sitemap`, the
// bulk-export and report names offered by `--list`, the printing of what was
// written, and the exports a crawl writes once it has ended.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/service.hpp"
#include "cli/records.hpp"
#include "util/context.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::commands::exports {

using Paths = std::vector<std::filesystem::path>;

// What an export command wrote; only `export` counts rows.
struct ExportFiles {
  Paths files;
  std::uint64_t rows = 0;
};

inline core::Format to_format(ExportFormatArg f) { return static_cast<core::Format>(f); }
// "csv", "xlsx", "json", "ndjson", "xml".
std::string_view format_extension(core::Format f);

// The names `bulk-export --list` offers (22) and `report --list` offers (27).
std::vector<std::string> bulk_export_names();
std::vector<std::string> report_names();

// NAME or NAME:URL, read as the kind's JSON form; "unknown <label> '<value>'.
// Available: <offered, joined>" when it names nothing.
CliResult<core::BulkExport> parse_bulk_export_name(std::string_view value, std::string_view label,
                                                   const std::vector<std::string>& offered);
CliResult<core::Report> parse_report_name(std::string_view value, std::string_view label,
                                          const std::vector<std::string>& offered);

// The export requests of the options, in option order; nothing is run.
CliResult<std::vector<core::ExportSpec>> run_export_opts(const ExportOpts& opts);

// `--list`: a JSON array, or "Available <label>:" on stderr and one name a line.
CliStatus print_name_list(const CliContext& ctx, std::string_view label, const std::vector<std::string>& names);
// The paths, one a line ("<n> row(s) written" on stderr when rows were
// counted), or the JSON object {files, rows}.
CliStatus print_export_result(const CliContext& ctx, const ExportFiles& result);

// The crawl command's exports once its crawl and analysis are done.
struct AfterCrawlExports {
  Paths files;
  std::optional<std::string> error;  // "export failed: <error>"
};
// Nothing for an empty list; else `say("exporting to <out>")`, then the
// exports, one after the other.
boost::asio::awaitable<AfterCrawlExports> export_after_crawl(std::shared_ptr<service::Service> service,
                                                             std::string crawl_id, std::vector<core::ExportSpec> specs,
                                                             std::filesystem::path out,
                                                             std::function<void(std::string)> say);

}  // namespace brinvalk::cli::commands::exports

BRINVALK_JSON_RECORD(brinvalk::cli::commands::exports::ExportFiles)
