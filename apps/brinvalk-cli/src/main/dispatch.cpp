#include <fmt/format.h>

#include "commands/commands.hpp"
#include "main/run.hpp"

namespace brinvalk::cli {

boost::asio::awaitable<CmdResult> dispatch(CliCommand command, const CliContext& ctx) {
  using namespace commands;
  switch (command.index()) {
    case 0:
      co_return co_await run_crawl(std::get<CrawlArgs>(std::move(command)), ctx);
    case 8:
      co_return co_await run_issues(std::get<IssuesArgs>(std::move(command)), ctx);
    case 9:
      co_return co_await run_urls(std::get<UrlsArgs>(std::move(command)), ctx);
    case 13:
      co_return co_await run_crawls(std::get<CrawlsCmd>(std::move(command)), ctx);
    case 14:
      co_return co_await run_profiles(std::get<ProfilesCmd>(std::move(command)), ctx);
    case 16:
      co_return run_filters(std::get<FiltersArgs>(command), ctx);
    case 19:
      co_return run_serp(std::get<SerpArgs>(command), ctx);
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
