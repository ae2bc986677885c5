// `import-data`: a file of per-URL values added to a stored crawl.
#include "commands/import_data.hpp"

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/crawl_parts.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"

namespace brinvalk::cli {

namespace import {

// Labels are padded to 18 characters, the width of "rows not in crawl " with its space, so a
// longer label would need all of them widened.
std::vector<std::string> import_result_lines(const service::import::ImportResult& r) {
  std::vector<std::string> lines = {
      fmt::format("source            {}", r.source),
      fmt::format("file              {}", r.file),
      fmt::format("rows read         {}", r.rows_read),
      fmt::format("rows matched      {}", r.rows_matched),
      fmt::format("rows not in crawl {}", r.rows_not_in_crawl),
      fmt::format("rows skipped      {}", r.rows_skipped),
      fmt::format("columns           {}", r.columns.size()),
      fmt::format("url column        {} ({})", r.url_column, r.url_column_name),
  };
  // The line needs both the column's number and its name; with only one of them it is left out.
  if (r.priority_column && r.priority_column_name)
    lines.push_back(fmt::format("priority column   {} ({})", *r.priority_column, *r.priority_column_name));
  return lines;
}

core::json::Result<core::json::Value> import_result_value(const service::import::ImportResult& result,
                                                          const std::filesystem::path& file) {
  auto value = core::json::to_value(result);
  if (!value) return value;
  // The path is converted separately because this step can fail although the result itself
  // converted, and its error is then returned unchanged.
  auto name = core::json::to_value(file);
  if (!name) return name;
  value->set("file", std::move(*name));
  return value;
}

// The two layers mean different things: an empty optional says no import was asked for, while a
// result inside it tells whether the import worked. args is held by reference across the
// suspension, so the caller must keep it alive until the coroutine has finished.
boost::asio::awaitable<std::optional<service::Result<service::import::ImportResult>>> import_after_crawl(
    std::shared_ptr<service::Service> service, std::string crawl_id, const CrawlArgs& args) {
  if (!args.import_data) co_return std::nullopt;
  auto name = crawl::build_import_spec(*args.import_data, args.import_name);
  co_return co_await service::import::import_data(std::move(service), std::move(crawl_id), *args.import_data,
                                                  std::move(name), args.import_url_column,
                                                  args.import_priority_column);
}

}  // namespace import

namespace commands {

awaitable<CmdResult> run_import_data(ImportDataArgs args, const CliContext& ctx) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto id = co_await util::open_crawl_arg(*svc, args.crawl);
  if (!id) co_return tl::unexpected(std::move(id.error()));
  // The same helper names the source after a crawl, so both commands give one file the same name.
  auto name = crawl::build_import_spec(args.file, args.name);
  // args.file is passed without a move because the JSON output below needs it again.
  auto result = co_await service::import::import_data(*svc, std::move(*id), args.file, std::move(name),
                                                      args.url_column, args.priority_column);
  if (!result) co_return fail(std::move(result.error()));
  if (ctx.json) {
    auto value = import::import_result_value(*result, args.file);
    if (!value) co_return fail_msg(std::move(value.error().message));
    if (auto ok = print_json_value(*value); !ok) co_return tl::unexpected(std::move(ok.error()));
    co_return 0;
  }
  // By now the import has returned its result, so an error from here on is about the output and
  // does not mean that the import failed.
  for (const auto& line : import::import_result_lines(*result))
    if (auto ok = print_stdout_line(line); !ok) co_return tl::unexpected(std::move(ok.error()));
  co_return 0;
}

}  // namespace commands

}  // namespace brinvalk::cli
