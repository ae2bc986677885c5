// `serve`: the scheduler (and, later, the MCP server) until Ctrl-C, SIGTERM
// or, for the background service, the command-line switch turned off.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/scheduler_lock.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "commands/commands.hpp"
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
  for (const auto& job : service::mirror::list_jobs(*svc))
    if (job.status == core::MirrorJobStatus::Running) return true;
  return false;
}

// Stops what the command started, in order, each wait bounded.
asio::awaitable<void> shut_down(std::shared_ptr<Service> svc, std::optional<async::Task<void>> scheduler) {
  service::request_stop(*svc);
  // The MCP server stops here, once serve hosts it.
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
}

}  // namespace

awaitable<CmdResult> run_serve(ServeArgs args, const CliContext& ctx) {
  auto opened = open_data_dir(ctx);
  if (!opened) co_return tl::unexpected(opened.error());
  auto svc = *opened;
  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  if (args.background) service::scheduler::set_scheduler_mode(*svc, service::SchedulerMode::Background);
  if (args.mcp || args.port) co_return fail_msg("`serve --mcp` is not available yet");

  std::optional<async::Task<void>> scheduler;
  if (!args.no_scheduler) scheduler = service::scheduler::start_scheduler(svc);

  auto report = core::json::Value::object();
  report.set("data_dir", core::lossy_utf8(svc->data_dir().native()));
  report.set("scheduler", !args.no_scheduler);
  // The MCP server starts here and adds mcp_url, mcp_token and client_snippets.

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
  co_await shut_down(svc, std::move(scheduler));
  co_return 0;
}

}  // namespace brinvalk::cli::commands
