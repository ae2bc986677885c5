#include <fmt/format.h>

#include "commands/commands.hpp"
#include "main/run.hpp"

namespace brinvalk::cli {

boost::asio::awaitable<CmdResult> dispatch(CliCommand command, const CliContext& ctx) {
  using namespace commands;
  switch (command.index()) {
    case 0:
      co_return co_await run_crawl(std::get<CrawlArgs>(std::move(command)), ctx);
    case 1:
      co_return co_await run_export(std::get<ExportArgs>(std::move(command)), ctx);
    case 2:
      co_return co_await run_import_data(std::get<ImportDataArgs>(std::move(command)), ctx);
    case 3:
      co_return co_await run_cards(std::get<CardsCmd>(std::move(command)), ctx);
    case 4:
      co_return co_await run_logs(std::get<LogsCmd>(std::move(command)), ctx);
    case 5:
      co_return co_await run_bulk_export(std::get<BulkExportArgs>(std::move(command)), ctx);
    case 6:
      co_return co_await run_report(std::get<ReportArgs>(std::move(command)), ctx);
    case 7:
      co_return co_await run_sitemap(std::get<SitemapArgs>(std::move(command)), ctx);
    case 8:
      co_return co_await run_issues(std::get<IssuesArgs>(std::move(command)), ctx);
    case 9:
      co_return co_await run_urls(std::get<UrlsArgs>(std::move(command)), ctx);
    case 10:
      co_return co_await run_compare(std::get<CompareArgs>(std::move(command)), ctx);
    case 11:
      co_return co_await run_ngrams(std::get<NgramsArgs>(std::move(command)), ctx);
    case 12:
      co_return co_await run_grade(std::get<GradeArgs>(std::move(command)), ctx);
    case 13:
      co_return co_await run_crawls(std::get<CrawlsCmd>(std::move(command)), ctx);
    case 14:
      co_return co_await run_profiles(std::get<ProfilesCmd>(std::move(command)), ctx);
    case 15:
      co_return co_await run_accepted(std::get<AcceptedCmd>(std::move(command)), ctx);
    case 16:
      co_return run_filters(std::get<FiltersArgs>(command), ctx);
    case 17:
      co_return co_await run_plugins(std::get<PluginsCmd>(std::move(command)), ctx);
    case 18:
      co_return co_await run_chromium(std::get<ChromiumCmd>(std::move(command)), ctx);
    case 19:
      co_return run_serp(std::get<SerpArgs>(command), ctx);
    case 20:
      co_return co_await run_mirror(std::get<MirrorArgs>(std::move(command)), ctx);
    case 21:
      co_return co_await run_serve(std::get<ServeArgs>(std::move(command)), ctx);
    case 22:
      co_return co_await run_mcp(ctx);
    case 23:
      co_return co_await run_schedule_cmd(std::get<ScheduleCmd>(std::move(command)), ctx);
    case 24:
      co_return co_await run_run_schedule(std::get<RunSchedule>(std::move(command)), ctx);
    case 25:
      co_return run_completions(std::get<Completions>(command));
    case 26:
      co_return co_await run_doctor(ctx);
    default:
      // Commands whose work other parts of the program bring.
      co_return fail_msg(fmt::format("the `{}` command is not available yet", command_name(command)));
  }
}

}  // namespace brinvalk::cli
