// `serve`: the scheduler and, with --mcp or --port, the MCP server over HTTP
// on 127.0.0.1, until Ctrl-C, SIGTERM or, for the background service, the
// command-line switch turned off.
#include <algorithm>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/open_files.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/mcp/snippets.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/scheduler_lock.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "commands/commands.hpp"
#include "json/forms.hpp"
#include "util/output.hpp"
#include "util/shutdown.hpp"

namespace brinvalk::cli::commands {

namespace asio = boost::asio;
namespace async = core::async;
using service::Service;

namespace {

constexpr auto kSwitchWatch = std::chrono::seconds(5);
constexpr auto kSchedulerGrace = std::chrono::seconds(10);
constexpr auto kQuietWait = std::chrono::seconds(15);
constexpr auto kMcpGrace = std::chrono::seconds(3);

enum class StopReason { Signal, SwitchOff };

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Completes once cli.enabled is off (looked at at once, then every 5 s).
asio::awaitable<void> watch_cli_switch(std::shared_ptr<Service> svc) {
  for (;;) {
    service::settings::reload_if_changed(*svc);
    if (!service::settings::snapshot(*svc).cli.enabled) co_return;
    co_await sleep_for(kSwitchWatch);
  }
}

// The first of the shutdown signal and, in background mode, the switch.
asio::awaitable<StopReason> wait_for_stop(std::shared_ptr<Service> svc, bool background,
                                          std::shared_ptr<util::ShutdownSignals> signals) {
  auto [tx, rx] = async::make_channel<StopReason>(2);
  auto rt = async::RuntimeHandle::current();
  std::vector<async::Task<void>> tasks;
  tasks.push_back(rt->spawn([](async::ChannelSender<StopReason> tx,
                               std::shared_ptr<util::ShutdownSignals> signals) -> asio::awaitable<void> {
    (void)co_await signals->wait();
    StopReason r = StopReason::Signal;
    (void)co_await tx.send(std::move(r));
  }(tx, signals)));
  if (background) {
    tasks.push_back(rt->spawn([](async::ChannelSender<StopReason> tx, std::shared_ptr<Service> svc) -> asio::awaitable<void> {
      co_await watch_cli_switch(svc);
      StopReason r = StopReason::SwitchOff;
      (void)co_await tx.send(std::move(r));
    }(tx, svc)));
  }
  auto reason = co_await rx.recv();
  for (auto& t : tasks) t.abort();
  co_return reason ? *reason : StopReason::Signal;
}

bool busy(const std::shared_ptr<Service>& svc) {
  for (const auto& id : service::crawls::list_open_crawls(*svc)) {
    auto crawl = service::crawls::get_open_crawl(*svc, id);
    if (!crawl) continue;
    std::lock_guard lock((*crawl)->crawler_mu);
    if (!(*crawl)->crawler) continue;
    auto st = crawler::engine::current_state(*(*crawl)->crawler);
    if (st == core::CrawlState::Running || st == core::CrawlState::Analysing) return true;
  }
  // Not a job that another process runs on this data directory: it goes on
  // after this one has stopped, and the stop would wait out its bound for it.
  return service::mirror::any_job_running_here(*svc);
}

// Binds 127.0.0.1:port. Every session is answered by one handler over the
// one service.
tl::expected<std::unique_ptr<mcp::McpHttpServer>, CliError> start_mcp(const std::shared_ptr<Service>& svc,
                                                                     std::uint16_t port, const std::string& token) {
  auto runtime = async::RuntimeHandle::current();
  if (!runtime) return fail_msg("cannot start the MCP server: no runtime");
  auto server = mcp::start_http_server(mcp::make_service_server(svc, *runtime), "127.0.0.1", port, token);
  // The start's own words: they name the address and what to do about it.
  if (!server) return fail_msg(server.error());
  return std::move(*server);
}

core::json::Result<core::json::Value> client_snippets_to_json(const std::vector<mcp::ClientSnippet>& snippets) {
  std::vector<forms::ClientSnippetForm> list;
  for (const auto& s : snippets) list.push_back({mcp::snippet_label(s), s.text});
  return core::json::to_value(list);
}

CliStatus print_mcp_lines(const std::string& url, const std::vector<mcp::ClientSnippet>& snippets) {
  if (auto ok = print_stdout_line("MCP server listening on " + url); !ok) return ok;
  for (const auto& s : snippets) {
    if (auto ok = print_stdout_line(""); !ok) return ok;
    if (auto ok = print_stdout_line("# " + mcp::snippet_label(s)); !ok) return ok;
    if (auto ok = print_stdout_line(s.text); !ok) return ok;
  }
  return print_stdout_line("");
}

// The server's stop waits for its connections, and a tool call may keep one
// busy: after the grace the command goes on and what is left ends with the
// process.
asio::awaitable<void> stop_mcp(std::unique_ptr<mcp::McpHttpServer> server) {
  auto [tx, rx] = async::make_channel<int>(1);
  std::thread([server = std::shared_ptr<mcp::McpHttpServer>(std::move(server)), tx = std::move(tx)] {
    server->stop();
    (void)tx.try_send(1);
  }).detach();
  (void)co_await rx.recv_for(kMcpGrace);
}

// Stops what the command started, in order, each wait bounded.
asio::awaitable<void> shut_down(std::shared_ptr<Service> svc, std::unique_ptr<mcp::McpHttpServer> mcp_server,
                                std::optional<async::Task<void>> scheduler) {
  service::request_stop(*svc);
  if (mcp_server) co_await stop_mcp(std::move(mcp_server));
  for (const auto& id : service::crawls::list_open_crawls(*svc)) (void)service::crawls::stop_crawl(*svc, id);
  for (const auto& job : service::mirror::list_jobs(*svc))
    if (job.status == core::MirrorJobStatus::Running) (void)service::mirror::cancel_job(*svc, job.id);
  if (scheduler) {
    auto rt = async::RuntimeHandle::current();
    auto [tx, rx] = async::make_channel<int>(1);
    auto joiner = rt->spawn([](async::ChannelSender<int> tx, async::Task<void> task) -> asio::awaitable<void> {
      (void)co_await task.join();
      int done = 1;
      (void)co_await tx.send(std::move(done));
    }(tx, *scheduler));
    (void)co_await rx.recv_for(kSchedulerGrace);
    joiner.abort();
  }
  const auto deadline = std::chrono::steady_clock::now() + kQuietWait;
  while (std::chrono::steady_clock::now() < deadline && busy(svc)) co_await sleep_for(std::chrono::milliseconds(200));
  // A scheduled run whose crawl has stopped still records how it ended; the
  // process leaving first would keep "running" in its schedule for good.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  co_await service::scheduler::end_schedule_runs(svc, std::max(left, std::chrono::milliseconds(0)));
  // The process ends without closing what is still open: the last writes of
  // the crawls its clients opened stayed in the "-wal" files beside them,
  // and a plugin database's whole content with them.
  co_await service::crawls::stop_open_crawls(svc, std::chrono::milliseconds(0));
}

}  // namespace

awaitable<CmdResult> run_serve(ServeArgs args, const CliContext& ctx) {
  core::raise_open_file_limit();
  auto opened = open_data_dir(ctx);
  if (!opened) co_return tl::unexpected(opened.error());
  auto svc = *opened;
  service::exports::start_export_folder_sweep(*svc);
  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  if (args.background) service::scheduler::set_scheduler_mode(*svc, service::SchedulerMode::Background);
  // Before the scheduler: a port that is taken ends the command before a
  // scheduled run could begin.
  std::unique_ptr<mcp::McpHttpServer> mcp_server;
  core::McpSettings mcp_settings;
  if (args.mcp || args.port) {
    // Made and saved on first use, the same on every later start.
    auto token = service::settings::ensure_mcp_token(*svc);
    if (!token) co_return fail(std::move(token.error()));
    mcp_settings.token = *token;
    auto port = args.port ? *args.port : service::settings::snapshot(*svc).mcp.port;
    auto started = start_mcp(svc, port, *token);
    if (!started) co_return tl::unexpected(std::move(started.error()));
    mcp_server = std::move(*started);
  }

  std::optional<async::Task<void>> scheduler;
  if (!args.no_scheduler) scheduler = service::scheduler::start_scheduler(svc);

  auto report = core::json::Value::object();
  report.set("data_dir", core::lossy_utf8(svc->data_dir().native()));
  report.set("scheduler", !args.no_scheduler);
  if (mcp_server) {
    const mcp::ServerAddress bound{mcp_server->address(), mcp_server->port()};
    const auto snippets = mcp::client_config_snippets(mcp_settings, bound, "brinvalk-cli");
    const auto url = mcp::mcp_url(bound);
    report.set("mcp_url", url);
    report.set("mcp_token", *mcp_settings.token);
    auto listed = client_snippets_to_json(snippets);
    if (!listed) co_return fail_msg("cannot list the MCP client snippets: " + listed.error().message);
    report.set("client_snippets", std::move(*listed));
    if (!ctx.json)
      if (auto ok = print_mcp_lines(url, snippets); !ok) co_return tl::unexpected(ok.error());
  }

  if (ctx.json) {
    if (auto ok = print_json_value(report); !ok) co_return tl::unexpected(ok.error());
  } else {
    write_stderr(fmt::format("Brinvalk is serving from {} (scheduler {}). Press Ctrl-C to stop.\n",
                             core::lossy_utf8(svc->data_dir().native()), args.no_scheduler ? "off" : "on"));
  }

  auto reason = co_await wait_for_stop(svc, args.background, signals);
  write_stderr(reason == StopReason::SwitchOff
                   ? "the command line interface is disabled: stopping the background service\n"
                   : "shutting down...\n");
  co_await shut_down(svc, std::move(mcp_server), std::move(scheduler));
  co_return 0;
}

}  // namespace brinvalk::cli::commands
