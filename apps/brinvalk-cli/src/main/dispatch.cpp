/*
 * Routes a parsed command to the function that carries it out. `dispatch` visits the command
 * variant, overload resolution on `run` picks the function for the alternative it holds, and the
 * resulting awaitable is then awaited. The overloads share one return type, as `std::visit`
 * requires, so functions that return a plain result are wrapped in a coroutine. The context
 * travels by reference the whole way, so it must outlive the awaited command.
 */
#include <variant>

#include "commands/commands.hpp"
#include "main/run.hpp"

namespace brinvalk::cli {

namespace {

using namespace commands;

// One overload per command: a command without one does not compile.
awaitable<CmdResult> run(CrawlArgs a, const CliContext& ctx) { return run_crawl(std::move(a), ctx); }
awaitable<CmdResult> run(ExportArgs a, const CliContext& ctx) { return run_export(std::move(a), ctx); }
awaitable<CmdResult> run(ImportDataArgs a, const CliContext& ctx) { return run_import_data(std::move(a), ctx); }
awaitable<CmdResult> run(CardsCommand a, const CliContext& ctx) { return run_cards(std::move(a), ctx); }
awaitable<CmdResult> run(LogsCommand a, const CliContext& ctx) { return run_logs(std::move(a), ctx); }
awaitable<CmdResult> run(BulkExportArgs a, const CliContext& ctx) { return run_bulk_export(std::move(a), ctx); }
awaitable<CmdResult> run(ReportArgs a, const CliContext& ctx) { return run_report(std::move(a), ctx); }
awaitable<CmdResult> run(SitemapArgs a, const CliContext& ctx) { return run_sitemap(std::move(a), ctx); }
awaitable<CmdResult> run(IssuesArgs a, const CliContext& ctx) { return run_issues(std::move(a), ctx); }
awaitable<CmdResult> run(UrlsArgs a, const CliContext& ctx) { return run_urls(std::move(a), ctx); }
awaitable<CmdResult> run(CompareArgs a, const CliContext& ctx) { return run_compare(std::move(a), ctx); }
awaitable<CmdResult> run(NgramsArgs a, const CliContext& ctx) { return run_ngrams(std::move(a), ctx); }
awaitable<CmdResult> run(GradeArgs a, const CliContext& ctx) { return run_grade(std::move(a), ctx); }
awaitable<CmdResult> run(CrawlsCommand a, const CliContext& ctx) { return run_crawls(std::move(a), ctx); }
awaitable<CmdResult> run(ProfilesCommand a, const CliContext& ctx) { return run_profiles(std::move(a), ctx); }
awaitable<CmdResult> run(AcceptedCommand a, const CliContext& ctx) { return run_accepted(std::move(a), ctx); }
// `run_filters` returns its result directly, so `co_return` makes this overload a coroutine that
// wraps it. The arguments live in the coroutine's frame and can be passed on without a move.
// `run_serp` and `run_completions` are wrapped the same way.
awaitable<CmdResult> run(FiltersArgs a, const CliContext& ctx) { co_return run_filters(a, ctx); }
awaitable<CmdResult> run(PluginsCommand a, const CliContext& ctx) { return run_plugins(std::move(a), ctx); }
awaitable<CmdResult> run(ChromiumCommand a, const CliContext& ctx) { return run_chromium(std::move(a), ctx); }
awaitable<CmdResult> run(SerpArgs a, const CliContext& ctx) { co_return run_serp(a, ctx); }
awaitable<CmdResult> run(MirrorArgs a, const CliContext& ctx) { return run_mirror(std::move(a), ctx); }
awaitable<CmdResult> run(ServeArgs a, const CliContext& ctx) { return run_serve(std::move(a), ctx); }
// The argument type only selects the overload; `run_mcp` gets nothing but the context.
awaitable<CmdResult> run(McpArgs, const CliContext& ctx) { return run_mcp(ctx); }
awaitable<CmdResult> run(ScheduleCommand a, const CliContext& ctx) { return run_schedule_cmd(std::move(a), ctx); }
awaitable<CmdResult> run(RunSchedule a, const CliContext& ctx) { return run_run_schedule(std::move(a), ctx); }
awaitable<CmdResult> run(Completions a, const CliContext&) { co_return run_completions(a); }
awaitable<CmdResult> run(DoctorArgs, const CliContext& ctx) { return run_doctor(ctx); }

}  // namespace

// Being a coroutine, this keeps `command` in its own frame but holds only a reference to `ctx`.
// The caller must keep the context alive until the await ends, as `run_command` does with its own
// copy.
boost::asio::awaitable<CmdResult> dispatch(CliCommand command, const CliContext& ctx) {
  // The visit only creates the awaitable, and the outer `co_await` runs it. The lambda is gone
  // once the command finishes, which does no harm: `run` receives the moved arguments and a
  // reference to the original context, not to the lambda.
  co_return co_await std::visit([&ctx](auto&& args) { return run(std::move(args), ctx); }, std::move(command));
}

}  // namespace brinvalk::cli
