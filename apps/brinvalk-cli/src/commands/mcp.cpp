// `mcp`: the MCP server for one client over stdin and stdout. Stdout carries
// the protocol alone; logs go to stderr.
#include <unistd.h>

#include <chrono>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/mcp/stdio.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "commands/commands.hpp"

namespace brinvalk::cli::commands {

awaitable<CmdResult> run_mcp(const CliContext& ctx) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto runtime = core::async::RuntimeHandle::current();
  if (!runtime) co_return fail_msg("MCP server failed: MCP session ended with an error: no runtime");
  auto server = mcp::make_service_server(*svc, *runtime);
  // The session blocks on stdin: it runs on the blocking pool, its tool
  // calls on threads of their own.
  // Named before it is awaited: g++ 12 destroys temporaries of a co_await
  // expression twice.
  auto session = [server] { return mcp::serve_stdio(*server, STDIN_FILENO, STDOUT_FILENO); };
  auto served = co_await core::async::run_blocking(std::move(session));
  // Crawls started by the client would end with the process, their last
  // rows lost: they stop and are closed, to be resumed later.
  const std::chrono::milliseconds limit = std::chrono::seconds(15);
  co_await service::crawls::stop_open_crawls(*svc, limit);
  if (!served)
    co_return fail_msg("MCP server failed: MCP session ended with an error: " +
                       lost_task_text(false, served.error().message));
  if (!*served) co_return fail_msg("MCP initialisation failed: " + served->error());
  co_return 0;
}

}  // namespace brinvalk::cli::commands
