// Commands still being built.
#include "commands/commands.hpp"

namespace brinvalk::cli::commands {

// None of the three opens a crawl or reads its arguments; each ends at once with an error result,
// so the caller never takes it for empty output.
awaitable<CmdResult> run_crawl(CrawlArgs, const CliContext&) { co_return fail_msg("the `crawl` command is not available yet"); }
awaitable<CmdResult> run_issues(IssuesArgs, const CliContext&) { co_return fail_msg("the `issues` command is not available yet"); }
awaitable<CmdResult> run_urls(UrlsArgs, const CliContext&) { co_return fail_msg("the `urls` command is not available yet"); }

}  // namespace brinvalk::cli::commands
