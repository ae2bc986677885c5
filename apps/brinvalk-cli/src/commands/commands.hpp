/*
 * Declares the command handlers in two kinds: those returning an awaitable do nothing until they
 * are awaited or spawned, while those returning a plain CmdResult finish within the call. The
 * awaitable ones take their arguments by value, so the record lives in the coroutine across
 * suspensions. The context is passed by reference and must outlive the awaited command.
 */
#pragma once
// The handlers of the commands this program runs. Each takes its argument
// record and the global options and answers an exit code or an error.
#include <boost/asio/awaitable.hpp>

#include "cli/records.hpp"
#include "util/context.hpp"
#include "util/error.hpp"

namespace brinvalk::service {
// Declared, not included: a reference is enough here, but code that reads the fields needs the
// service's own header.
struct ChromiumStatus;
}
namespace brinvalk::render {
struct InstallProgress;
}

namespace brinvalk::cli::commands {

using boost::asio::awaitable;

// Answers 0, 1 when the crawl or a later step failed, 3 when findings exceed the --fail-on-errors
// limit (with 5 allowed, 6 errors give 3 and 5 give 0), and 130 after an interrupt. Some
// interrupts end the process from inside it, so code after the await may not run.
awaitable<CmdResult> run_crawl(CrawlArgs args, const CliContext& ctx);
awaitable<CmdResult> run_export(ExportArgs args, const CliContext& ctx);
awaitable<CmdResult> run_bulk_export(BulkExportArgs args, const CliContext& ctx);
awaitable<CmdResult> run_report(ReportArgs args, const CliContext& ctx);
awaitable<CmdResult> run_import_data(ImportDataArgs args, const CliContext& ctx);
awaitable<CmdResult> run_issues(IssuesArgs args, const CliContext& ctx);
awaitable<CmdResult> run_urls(UrlsArgs args, const CliContext& ctx);
awaitable<CmdResult> run_crawls(CrawlsCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_profiles(ProfilesCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_doctor(const CliContext& ctx);
awaitable<CmdResult> run_plugins(PluginsCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_mcp(const CliContext& ctx);
awaitable<CmdResult> run_cards(CardsCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_sitemap(SitemapArgs args, const CliContext& ctx);
awaitable<CmdResult> run_logs(LogsCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_accepted(AcceptedCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_compare(CompareArgs args, const CliContext& ctx);
awaitable<CmdResult> run_ngrams(NgramsArgs args, const CliContext& ctx);
awaitable<CmdResult> run_grade(GradeArgs args, const CliContext& ctx);
awaitable<CmdResult> run_schedule_cmd(ScheduleCommand cmd, const CliContext& ctx);
awaitable<CmdResult> run_run_schedule(RunSchedule args, const CliContext& ctx);
awaitable<CmdResult> run_serve(ServeArgs args, const CliContext& ctx);
awaitable<CmdResult> run_mirror(MirrorArgs args, const CliContext& ctx);
// Must be awaited on the async runtime: an install spawns its tasks on the current one.
awaitable<CmdResult> run_chromium(ChromiumCommand cmd, const CliContext& ctx);

CmdResult run_filters(const FiltersArgs& args, const CliContext& ctx);
CmdResult run_serp(const SerpArgs& args, const CliContext& ctx);
CmdResult run_completions(const Completions& args);

// The Chromium status as text (19-character labels) or, with --json, JSON.
CliStatus print_chromium_status(const CliContext& ctx, const service::ChromiumStatus& status);
// "Downloading: 5.5 MB / 150.0 MB (4%)", or "Extracting: 12" without a total.
std::string install_progress_text(const render::InstallProgress& progress);

}  // namespace brinvalk::cli::commands
