// `export`, `bulk-export` and `report`: files written from a stored crawl.
#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "commands/commands.hpp"
#include "commands/exports.hpp"
#include "util/crawl_ref.hpp"

namespace brinvalk::cli::commands {

namespace fs = std::filesystem;

namespace {

CmdResult done(CliStatus printed) {
  if (!printed) return tl::unexpected(std::move(printed.error()));
  return 0;
}

// Inside an existing folder the file is named after the tab (and filter);
// so it is inside a folder still to be made when --out ends in "/", "/." or
// "/.." (written to as a file, such a path failed after making its folders).
fs::path tab_output_path(const fs::path& out, core::TabId tab, const std::optional<std::string>& filter,
                         core::Format format) {
  std::error_code ec;
  const bool dots = out.filename() == "." || out.filename() == "..";
  const bool folder = dots || fs::is_directory(out, ec) || (!out.empty() && out.native().back() == '/');
  if (!folder) return out;
  std::string name(core::tab_label(tab));
  if (filter) name += "-" + *filter;
  return (dots ? out.lexically_normal() : out) /
         (::brinvalk::exports::sanitize_file_name(name) + "." + std::string(exports::format_extension(format)));
}

template <class Args>
awaitable<CmdResult> run_named_exports(Args args, const CliContext& ctx, bool bulk) {
  const auto names = bulk ? exports::bulk_export_names() : exports::report_names();
  if (args.list) co_return done(exports::print_name_list(ctx, bulk ? "bulk exports" : "reports", names));
  ExportOpts opts;
  (bulk ? opts.bulk_export : opts.report) = args.names;
  opts.export_format = args.format;
  opts.out = args.out;
  auto specs = exports::run_export_opts(opts);
  if (!specs) co_return tl::unexpected(std::move(specs.error()));
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto id = co_await util::open_crawl_arg(*svc, args.crawl.value_or(""));
  if (!id) co_return tl::unexpected(std::move(id.error()));
  auto written = co_await service::exports::run_exports(*svc, std::move(*id), std::move(*specs));
  if (!written) co_return fail(std::move(written.error()));
  co_return done(exports::print_export_result(ctx, exports::ExportFiles{std::move(*written), 0}));
}

}  // namespace

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_export(ExportArgs args, const CliContext& ctx) {
  auto resolved = util::resolve_export_tab_filter(args.tab, args.filter);
  if (!resolved) co_return tl::unexpected(std::move(resolved.error()));
  const core::TabId tab = resolved->first;
  const std::optional<std::string> filter = std::move(resolved->second);
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto id = co_await util::open_crawl_arg(*svc, args.crawl);
  if (!id) co_return tl::unexpected(std::move(id.error()));
  auto format_arg = args.format ? args.format : util::format_from_path(args.out);
  const auto format = exports::to_format(format_arg.value_or(ExportFormatArg::Csv));
  const auto path = tab_output_path(args.out, tab, filter, format);
  auto crawl = service::crawls::get_open_crawl(**svc, *id);
  if (!crawl) co_return fail(std::move(crawl.error()));
  auto job = [svc = *svc, crawl = *crawl, tab, filter, format, path] {
    return service::exports::write_tab_export(*svc, *crawl, tab, filter, format, false, path);
  };
  auto rows = service::job_result(co_await core::async::run_blocking(std::move(job)));
  if (!rows) co_return fail(std::move(rows.error()));
  co_return done(exports::print_export_result(ctx, exports::ExportFiles{{path}, *rows}));
}
#pragma GCC diagnostic pop

awaitable<CmdResult> run_bulk_export(BulkExportArgs args, const CliContext& ctx) {
  co_return co_await run_named_exports(std::move(args), ctx, true);
}

awaitable<CmdResult> run_report(ReportArgs args, const CliContext& ctx) {
  co_return co_await run_named_exports(std::move(args), ctx, false);
}

}  // namespace brinvalk::cli::commands
