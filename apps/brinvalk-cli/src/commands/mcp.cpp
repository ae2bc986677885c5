// `mcp`: the MCP server for one client over stdin and stdout. Stdout carries
// the protocol alone; logs go to stderr.
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/open_files.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/mcp/stdio.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "commands/commands.hpp"
#include "commands/crawl_flush.hpp"
#include "util/output.hpp"
#include "util/shutdown.hpp"

namespace brinvalk::cli::commands {

namespace asio = boost::asio;

namespace {

// Crawls started by the client would end with the process, their last rows
// lost: they stop and are closed, to be resumed later. Whoever comes first,
// the end of the session or a signal, stops them; the other waits for that.
struct Ending {
  std::atomic<bool> begun{false};
  std::atomic<bool> done{false};
};

asio::awaitable<void> stop_crawls_once(std::shared_ptr<service::Service> svc, std::shared_ptr<Ending> ending) {
  if (!ending->begun.exchange(true)) {
    co_await service::crawls::stop_open_crawls(svc, std::chrono::seconds(15));
    ending->done = true;
    co_return;
  }
  while (!ending->done) {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> flush_open_crawls(std::shared_ptr<service::Service> svc) {
  for (auto& id : service::crawls::list_open_crawls(*svc)) co_await flush_before_exit(svc, std::move(id));
}

// Clients end their server with SIGTERM soon after closing its input, and a
// kill soon after that: the crawls' buffered rows go to their files at once,
// then they stop as at the end of a session. A second signal ends the
// process without waiting.
asio::awaitable<void> watch_signals(std::shared_ptr<service::Service> svc,
                                    std::shared_ptr<util::ShutdownSignals> signals,
                                    std::shared_ptr<Ending> ending) {
  if (!co_await signals->wait()) co_return;
  co_await flush_open_crawls(svc);
  auto second = [](std::shared_ptr<service::Service> svc,
                   std::shared_ptr<util::ShutdownSignals> signals) -> asio::awaitable<void> {
    if (!co_await signals->wait()) co_return;
    co_await flush_open_crawls(svc);
    exit_process(0);
  };
  asio::co_spawn(co_await asio::this_coro::executor, second(svc, signals), asio::detached);
  co_await stop_crawls_once(svc, ending);
  exit_process(0);
}

}  // namespace

awaitable<CmdResult> run_mcp(const CliContext& ctx) {
  core::raise_open_file_limit();
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto runtime = core::async::RuntimeHandle::current();
  if (!runtime) co_return fail_msg("MCP server failed: MCP session ended with an error: no runtime");
  auto server = mcp::make_service_server(*svc, *runtime);
  auto ending = std::make_shared<Ending>();
  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  asio::co_spawn(co_await asio::this_coro::executor, watch_signals(*svc, signals, ending), asio::detached);
  // The session blocks on stdin: it runs on the blocking pool, its tool
  // calls on threads of their own.
  // Named before it is awaited: g++ 12 destroys temporaries of a co_await
  // expression twice.
  auto session = [server] { return mcp::serve_stdio(*server, STDIN_FILENO, STDOUT_FILENO); };
  auto served = co_await core::async::run_blocking(std::move(session));
  co_await stop_crawls_once(*svc, ending);
  if (!served)
    co_return fail_msg("MCP server failed: MCP session ended with an error: " +
                       lost_task_text(false, served.error().message));
  if (!*served) {
    const auto& why = served->error();
    // A client that went away before the answer (a broken pipe) ends quietly.
    if (why.err != 0) co_return fail(CliError::from_errno(why.message, why.err).context("MCP initialisation failed"));
    co_return fail_msg("MCP initialisation failed: " + why.message);
  }
  co_return 0;
}

}  // namespace brinvalk::cli::commands
