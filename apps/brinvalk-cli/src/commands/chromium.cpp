// `chromium status|install`: the browser used for rendering, and the
// download of the pinned managed build with its progress on stderr.
// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch (here in the channel's send,
// hence before the includes): a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/chromium.hpp"
#include "commands/commands.hpp"
#include "util/format.hpp"
#include "util/output.hpp"
#include "util/progress.hpp"

namespace brinvalk::cli::commands {

namespace {

namespace async = core::async;
namespace asio = boost::asio;

struct Installed {
  service::Result<service::ChromiumStatus> status;
};
struct Event {
  async::RecvResult<service::ServiceEvent> event;
};
using Step = std::variant<Installed, Event>;

// The install as run by `chromium install`: the managed build only (no
// fallback to a system browser), no crawl to tell, the status read
// afterwards so that it shows what was just installed.
asio::awaitable<service::Result<service::ChromiumStatus>> chromium_install_task(std::shared_ptr<service::Service> svc) {
  std::optional<std::string> proxy;
  std::optional<service::CrawlEventSender> crawl_events;
  auto exe = co_await service::chromium::install_managed(*svc, std::move(proxy), std::move(crawl_events));
  if (!exe) co_return service::unexpected(std::move(exe.error()));
  co_return service::chromium::status(*svc);
}

// Messages are named before they are sent: g++ 12 destroys a temporary
// among the arguments of an awaited call twice.
asio::awaitable<void> send_install(async::ChannelSender<Step> tx, std::shared_ptr<service::Service> svc) {
  auto status = co_await chromium_install_task(std::move(svc));
  Step step{Installed{std::move(status)}};
  (void)co_await tx.send(std::move(step));
}

asio::awaitable<void> send_events(async::ChannelSender<Step> tx, async::BroadcastReceiver<service::ServiceEvent> rx) {
  for (;;) {
    auto next = co_await rx.recv();
    bool closed = !next && next.error().status == async::RecvStatus::Closed;
    Step step{Event{std::move(next)}};
    auto sent = co_await tx.send(std::move(step));
    if (!sent || closed) co_return;
  }
}

}  // namespace

std::string install_progress_text(const render::InstallProgress& p) {
  std::string label(render::phase_name(p.phase));
  if (p.total && *p.total != 0) {
    double percent = double(p.done) * 100.0 / double(*p.total);
    return fmt::format("{}: {} / {} ({}%)", label, format_size(p.done), format_size(*p.total),
                       static_cast<long long>(std::llround(percent)));
  }
  return fmt::format("{}: {}", label, p.done);
}

CliStatus print_chromium_status(const CliContext& ctx, const service::ChromiumStatus& s) {
  if (ctx.json) return print_json(s);
  std::vector<std::string> lines;
  auto line = [&](std::string_view label, const std::string& value) {
    lines.push_back(fmt::format("{:<19}{}", label, value));
  };
  line("managed Chromium", s.installed ? "installed" : "not installed");
  if (s.version) line("installed version", *s.version);
  if (s.target_version) line("pinned version", *s.target_version);
  line("install directory", s.install_dir.string());
  if (s.executable) line("executable", s.executable->string());
  line("system browser", s.system_chrome ? s.system_chrome->string() : std::string("none found"));
  if (s.platform_unsupported) line("note", "no managed build for this OS / CPU");
  if (!s.installed) line("install it with", "brinvalk-cli chromium install");
  for (const auto& l : lines)
    if (auto ok = print_stdout_line(l); !ok) return ok;
  return {};
}

awaitable<CmdResult> run_chromium(ChromiumCommand cmd, const CliContext& ctx) {
  auto svc = open_data_dir(ctx, Plugins::NotNeeded);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  if (std::holds_alternative<ChromiumStatusArgs>(cmd)) {
    if (auto ok = print_chromium_status(ctx, service::chromium::status(**svc)); !ok)
      co_return tl::unexpected(std::move(ok.error()));
    co_return 0;
  }

  // Subscribed before the install starts, so no report is missed.
  auto events = service::subscribe_events(**svc);
  auto [tx, rx] = async::make_channel<Step>(64);
  auto rt = *async::RuntimeHandle::current();
  auto installing = rt.spawn(send_install(tx, *svc));
  auto forwarding = rt.spawn(send_events(tx, std::move(events)));

  Progress progress(!ctx.quiet);
  std::string last_label;
  std::optional<service::Result<service::ChromiumStatus>> outcome;
  while (!outcome) {
    auto step = co_await rx.recv();
    if (!step) break;
    if (auto* done = std::get_if<Installed>(&*step)) {
      outcome = std::move(done->status);
      break;
    }
    auto& ev = std::get<Event>(*step).event;
    if (!ev) continue;
    const auto* p = std::get_if<service::event::ChromiumProgress>(&*ev);
    if (!p) continue;
    std::string label(render::phase_name(p->progress.phase));
    if (label != last_label) {
      progress.print_line(label);
      last_label = label;
    }
    progress.update(install_progress_text(p->progress));
  }
  forwarding.abort();
  progress.clear_line();
  if (!outcome) co_return fail_msg("background task failed: the install task ended without a result");
  if (!*outcome) co_return fail(std::move(outcome->error()));
  // The result can overtake the last progress event, which comes through
  // the service's broadcast: the finished install still shows its last stage.
  if (std::string done(render::phase_name(render::InstallPhase::Done)); last_label != done) progress.print_line(done);
  if (auto ok = print_chromium_status(ctx, **outcome); !ok) co_return tl::unexpected(std::move(ok.error()));
  co_return 0;
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::cli::commands
