// `schedule list|add|remove|run|os-task` and `run-schedule`.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/schedule_timing.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/schedules.hpp"
#include "commands/commands.hpp"
#include "commands/config_file.hpp"
#include "commands/crawl_flush.hpp"
#include "commands/exports.hpp"
#include "commands/mirror_wget.hpp"
#include "commands/os_task.hpp"
#include "commands/schedule_text.hpp"
#include "json/schedule_forms.hpp"
#include "util/output.hpp"
#include "util/shutdown.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace asio = boost::asio;
namespace async = core::async;
namespace fs = std::filesystem;
using service::Service;

namespace {

// Counted in code points, not bytes, and including the ellipsis that marks a cut.
constexpr std::size_t kCellLimit = 60;

// Times are held as instants and turned into the machine's local zone only for display. Seconds
// are for the progress lines; the table leaves them out.
std::string local_text(core::DateTime t, bool seconds) {
  auto l = service::schedule::to_local(t, service::schedule::local_zone());
  return seconds ? fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", l.year, l.month, l.day, l.hour, l.minute, l.second)
                 : fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", l.year, l.month, l.day, l.hour, l.minute);
}

std::string now_text(const Service& svc) { return local_text(svc.clock().now(), true); }

// Shortens a cell to kCellLimit code points. It records where each one starts, so the cut never
// falls inside a multi-byte UTF-8 sequence.
std::string cut(const std::string& cell) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < cell.size();) {
    starts.push_back(i);
    core::utf8_next(cell, i);
  }
  if (starts.size() <= kCellLimit) return cell;
  // starts[59] is where the 60th code point begins, so 59 are kept and the ellipsis makes 60. A
  // cell of exactly 60 is returned whole above.
  return cell.substr(0, starts[kCellLimit - 1]) + "…";
}

std::string last_result_cell(const core::Schedule& s) {
  if (!s.last_result) return {};
  const auto& r = *s.last_result;
  // ok has three states: unset means the run has not ended, then true or false for its result. A
  // failed run reads "failed: " and its message.
  return fmt::format("{}: {}", !r.ok ? "running" : *r.ok ? "ok" : "failed", r.message);
}

CmdResult list(Service& svc, const CliContext& ctx) {
  // A run whose process was killed left "running" behind; with no scheduler
  // about (no background service, no desktop) nothing else would ever end it.
  service::scheduler::mark_interrupted_runs(svc);
  // Read after the marking above, so the list already shows interrupted runs as ended.
  auto schedules = service::scheduler::list_schedules(svc);
  if (ctx.json) {
    if (auto ok = forms::print_json_schedules(schedules); !ok) return tl::unexpected(ok.error());
    return 0;
  }
  auto table = util::new_table({"Id", "Name", "When", "Action", "On", "Next run", "Last result"});
  for (const auto& s : schedules) {
    // Worked out afresh from the schedule for each row; one with no next run shows "-".
    auto next = service::schedule::next_run(s, service::schedule::local_zone());
    util::table_add_row(table, {cut(s.id), cut(s.name), cut(schedule::when_label(s.spec)),
                                cut(schedule::action_label(s.action)), s.enabled ? "yes" : "no",
                                next ? local_text(*next, false) : "-", cut(last_result_cell(s))});
  }
  if (auto ok = util::print_table(table, 60); !ok) return tl::unexpected(ok.error());
  // The hint goes to stderr and only in table form, so JSON readers get just their list.
  if (schedules.empty()) write_stderr("no schedules (add one with `brinvalk-cli schedule add`)\n");
  return 0;
}

// Later runs start in other folders (the background service, cron): a
// stored relative path is taken from where the schedule is added.
CliStatus anchor_to_cwd(fs::path& path) {
  // An empty path stays empty rather than turning into the current directory; an absolute one
  // needs no change.
  if (path.empty() || path.is_absolute()) return {};
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return tl::unexpected(CliError::from_errno("cannot read the current directory", ec.value()));
  path = cwd / path;
  return {};
}

// Builds the schedule from the arguments without saving it, so any failure here leaves the stored
// schedules as they were. The order of the branches decides the action: mirror wins over a config
// file, and that over a profile.
CliResult<core::Schedule> schedule_from_args(const ScheduleAddArgs& args) {
  auto spec = schedule::parse_when(args.when);
  if (!spec) return tl::unexpected(spec.error());
  // The action starts out empty and is set by exactly one of the three branches below.
  auto s = service::scheduler::new_schedule(args.name, *spec, {});
  if (args.mirror) {
    // As the mirror command reads it: without -P the files go where
    // `schedule add` was run, whichever folder the later runs start in;
    // so do a relative -P and cookies file.
    MirrorArgs wget;
    wget.wget = *args.mirror;
    auto parsed = mirror::parse_wget_command(std::move(wget));
    if (!parsed) return tl::unexpected(parsed.error());
    auto& options = parsed->first;
    if (auto ok = anchor_to_cwd(options.directory_prefix); !ok) return tl::unexpected(ok.error());
    if (options.load_cookies)
      if (auto ok = anchor_to_cwd(*options.load_cookies); !ok) return tl::unexpected(ok.error());
    s.action = std::move(options);
  } else if (args.config) {
    // The file is read now and its content stored in the schedule, so later edits to the file do
    // not reach the runs.
    auto config = load_crawl_config_file(*args.config);
    if (!config) return tl::unexpected(config.error());
    // Refuses a config whose secrets are masked before it is stored, as later runs would have only
    // the masked text to work with.
    if (auto ok = check_no_masked_secrets(*config, *args.config); !ok) return tl::unexpected(ok.error());
    s.action = core::CrawlAction{std::nullopt, std::move(*config), args.name};
  } else {
    // With no profile named either, the crawl action is stored with both profile and config unset.
    s.action = core::CrawlAction{args.profile, std::nullopt, args.name};
  }
  s.enabled = !args.disabled;
  if (args.webhook) {
    // The prefix is compared as written, in lower case.
    if (!args.webhook->starts_with("http://") && !args.webhook->starts_with("https://"))
      return tl::unexpected(CliError::msg(fmt::format("--webhook needs an http or https URL (got '{}')", *args.webhook)));
    s.alert_webhook = *args.webhook;
  }
  // A copy, because args is const and the output folder is rewritten below.
  auto opts = args.export_opts;
  if (opts.out.empty() || !opts.out.native().starts_with('/')) {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    if (ec) return tl::unexpected(CliError::from_errno("cannot read the current directory", ec.value()));
    // Must come before run_export_opts, which builds the export entries from these options: "out"
    // added from /home/me becomes /home/me/out. An empty folder becomes the current directory.
    opts.out = cwd / opts.out;
  }
  auto specs = exports::run_export_opts(opts);
  if (!specs) return tl::unexpected(specs.error());
  s.exports = std::move(*specs);
  s.imports = schedule::imports_from_paths(args.import);
  return s;
}

// Builds, stamps and saves the schedule. What is printed comes from the saved copy, so the id
// shown is the stored one.
CmdResult add(Service& svc, const CliContext& ctx, const ScheduleAddArgs& args) {
  auto made = schedule_from_args(args);
  if (!made) return tl::unexpected(made.error());
  // Set here from the service clock, as schedule_from_args has no service to ask.
  made->created_at = svc.clock().now();
  auto saved = service::scheduler::save_schedule(svc, std::move(*made));
  if (!saved) return fail(saved.error());
  if (ctx.json) {
    if (auto ok = forms::print_json_schedule(*saved); !ok) return tl::unexpected(ok.error());
    return 0;
  }
  // Only the id goes to stdout, so a script can capture it for `schedule run`; the explanation
  // goes to stderr.
  if (auto ok = print_stdout_line(saved->id); !ok) return tl::unexpected(ok.error());
  write_stderr(fmt::format("added '{}' ({}); it runs while `brinvalk-cli serve` or the app is open, or install an OS "
                           "task: brinvalk-cli schedule os-task {} --install\n",
                           saved->name, schedule::when_label(saved->spec), saved->id));
  return 0;
}

CmdResult remove(Service& svc, const CliContext& ctx, const std::string& id) {
  // Nothing is reported as removed unless the deletion succeeded.
  if (auto ok = service::scheduler::delete_schedule(svc, id); !ok) return fail(ok.error());
  if (ctx.json) {
    auto v = core::json::Value::object();
    v.set("removed", id);
    if (auto ok = print_json_value(v); !ok) return tl::unexpected(ok.error());
    return 0;
  }
  if (auto ok = print_stdout_line("removed schedule " + id); !ok) return tl::unexpected(ok.error());
  return 0;
}

// Suspends this coroutine without blocking its thread, so other work on the executor goes on
// meanwhile.
asio::awaitable<void> sleep_ms(int ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(ms));
  co_await timer.async_wait(asio::use_awaitable);
}

// After Ctrl-C: the open crawls are stopped, then closed (their buffers
// written), 15 s at most in all.
asio::awaitable<void> stop_and_close_crawls(std::shared_ptr<Service> svc) {
  // One deadline shared by all crawls: time spent waiting for the first is gone for the next.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  auto ids = service::crawls::list_open_crawls(*svc);
  // Every crawl is told to stop before any is waited for, so they wind down side by side rather
  // than one after another.
  for (const auto& id : ids) (void)service::crawls::stop_crawl(*svc, id);
  for (const auto& id : ids) {
    // Polls until the crawl is gone or no longer running, paused or analysing. Past the deadline
    // the loop is skipped and the crawl goes straight to closing.
    while (std::chrono::steady_clock::now() < deadline) {
      auto crawl = service::crawls::get_open_crawl(*svc, id);
      if (!crawl) break;
      bool busy = false;
      {
        // The lock lives in its own block and is released before the sleep: a coroutine must not
        // suspend while holding a mutex, as it may resume on another thread.
        std::lock_guard lock((*crawl)->crawler_mu);
        if ((*crawl)->crawler) {
          auto st = crawler::engine::current_state(*(*crawl)->crawler);
          busy = st == core::CrawlState::Running || st == core::CrawlState::Paused || st == core::CrawlState::Analysing;
        }
      }
      if (!busy) break;
      co_await sleep_ms(200);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    service::crawls::CloseWait wait;
    // The time left is turned into attempts, one per 20 ms: 10 s left gives 500. It can be zero or
    // negative here, so at least one attempt is kept.
    wait.attempts = static_cast<int>(std::max<long>(1, left.count() / 20));
    (void)co_await service::crawls::close_crawl(svc, id, wait);
  }
}

// Tells run_schedule_now which of its two helper tasks woke it.
enum class Wake { Finished, Interrupted };
using FollowUpOutcome = std::shared_ptr<std::optional<async::TaskOutcome<core::ScheduleResult>>>;

asio::awaitable<void> wait_follow_up(async::ChannelSender<Wake> tx, async::Task<core::ScheduleResult> task,
                                     FollowUpOutcome out) {
  *out = co_await task.join();
  Wake w = Wake::Finished;
  (void)co_await tx.send(std::move(w));
}

asio::awaitable<void> wait_signal(async::ChannelSender<Wake> tx, std::shared_ptr<util::ShutdownSignals> signals) {
  // Sends nothing when the wait ends without a signal.
  if (co_await signals->wait()) {
    Wake w = Wake::Interrupted;
    (void)co_await tx.send(std::move(w));
  }
}

// A second signal while the crawls stop ends the process at once, once what
// they buffer is in their files.
asio::awaitable<void> exit_at_second_signal(std::shared_ptr<Service> svc,
                                           std::shared_ptr<util::ShutdownSignals> signals) {
  // A wait that ends without a signal must not end the process.
  if (!co_await signals->wait()) co_return;
  for (const auto& id : service::crawls::list_open_crawls(*svc)) co_await flush_before_exit(svc, id);
  exit_process(130);
}

}  // namespace

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_schedule_now(std::shared_ptr<Service> svc, const CliContext& ctx, std::string id,
                                      bool show_changes, bool fail_on_regression) {
  // Runs one schedule and waits for its end or for a signal, whichever comes first. The signals
  // object is shared, because the listener uses it for the first signal and exit_at_second_signal
  // for the next. The result is 0 for success, 1 for a failed run or a reported regression, and
  // 130 after an interrupt.
  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  if (!ctx.quiet) write_stderr(fmt::format("[{}] running schedule {}\n", now_text(*svc), id));
  auto started = co_await service::scheduler::start_schedule_run(svc, id);
  std::optional<core::ScheduleResult> result;
  // Three ways on: a failure already recorded as a result goes to the normal printing below, a
  // start error ends the command, and otherwise the follow-up task is awaited.
  if (started.recorded_failure) {
    result = started.record;
  } else if (started.start_error) {
    co_return fail(*started.start_error);
  } else {
    // Two senders put in at most one message each, so with room for four neither has to wait for
    // the receiver.
    auto [tx, rx] = async::make_channel<Wake>(4);
    auto outcome = std::make_shared<std::optional<async::TaskOutcome<core::ScheduleResult>>>();
    auto rt = async::RuntimeHandle::current();
    auto follow = started.follow_up;
    auto waiter = rt->spawn(wait_follow_up(tx, follow, outcome));
    auto listener = rt->spawn(wait_signal(tx, signals));
    // Takes only the first message; what the other task might send later is not read.
    auto wake = co_await rx.recv();
    // Stopped in both cases, so that after an interrupt the next signal goes to
    // exit_at_second_signal alone.
    listener.abort();
    if (wake && *wake == Wake::Interrupted) {
      // The waiter and the follow-up are ended before the run is recorded as interrupted, so that
      // the record below is the one that stands.
      waiter.abort();
      started.follow_up.abort();
      write_stderr(fmt::format("[{}] interrupted: stopping\n", now_text(*svc)));
      // Without this the schedule would go on showing "running" in the list.
      service::scheduler::finish_run(*svc, id, started.record,
                                     tl::unexpected(service::ServiceError::internal("interrupted")));
      service::request_stop(*svc);
      // Started before the slow shutdown, so a second Ctrl-C works while the crawls close, and
      // aborted once they have.
      auto second = rt->spawn(exit_at_second_signal(svc, signals));
      co_await stop_and_close_crawls(svc);
      second.abort();
      // 128 plus 2, the number of SIGINT: the shell's usual exit code for Ctrl-C.
      co_return 130;
    }
    // The outer optional is empty if no outcome was stored, the inner one if the task ended
    // without a value. Both must be tested before the three dereferences below.
    if (!*outcome || !**outcome) co_return fail_msg("the schedule's run ended abnormally");
    result = std::move(***outcome);
  }
  // -q keeps errors: a failed run still says why, or a cron log would hold nothing.
  if (!ctx.quiet || result->ok != true)
    write_stderr(fmt::format("[{}] finished: {}\n", now_text(*svc), result->message));
  // JSON output replaces everything else. Otherwise the change summary comes first, if asked for,
  // then one output path per line.
  auto print = [&]() -> CliStatus {
    if (ctx.json) return forms::print_json_schedule_result(*result);
    if (show_changes && result->changes)
      if (auto ok = schedule::print_run_result(*result->changes); !ok) return ok;
    for (const auto& out : result->outputs)
      if (auto ok = print_stdout_line(core::lossy_utf8(out.native())); !ok) return ok;
    return {};
  };
  // Only the failures that print_failure_ends picks end the command here; after others the exit
  // code still follows from the run.
  if (auto ok = print(); print_failure_ends(ok)) co_return tl::unexpected(std::move(ok.error()));
  // An unset ok counts as a failure too, since only an explicit true passes.
  if (result->ok != true) co_return 1;
  // Reached only by a successful run. A run without a change summary cannot fail this way.
  if (fail_on_regression && result->changes && result->changes->regression) co_return 1;
  co_return 0;
}
#pragma GCC diagnostic pop

awaitable<CmdResult> run_schedule_cmd(ScheduleCommand cmd, const CliContext& ctx) {
  const bool runs = std::holds_alternative<ScheduleRunArgs>(cmd);
  // Plugins are loaded only for `run`, the one form that carries out a schedule's work.
  auto svc = open_data_dir(ctx, runs ? Plugins::Loaded : Plugins::NotNeeded);
  if (!svc) co_return tl::unexpected(svc.error());
  if (std::holds_alternative<ScheduleListArgs>(cmd)) co_return list(**svc, ctx);
  if (auto* a = std::get_if<ScheduleAddArgs>(&cmd)) co_return add(**svc, ctx, *a);
  if (auto* r = std::get_if<ScheduleRemoveArgs>(&cmd)) co_return remove(**svc, ctx, r->id);
  if (auto* o = std::get_if<OsTaskArgs>(&cmd)) co_return os_task::show_os_task(ctx, **svc, *o);
  // The alternative left after the four tests above. std::get throws if ScheduleCommand gains
  // another without a branch.
  auto& run = std::get<ScheduleRunArgs>(cmd);
  co_return co_await run_schedule_now(*svc, ctx, run.id, true, run.fail_on_regression);
}

awaitable<CmdResult> run_run_schedule(RunSchedule args, const CliContext& ctx) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(svc.error());
  // Runs the same path as `schedule run`, but prints no change summary and does not turn a
  // regression into exit code 1.
  co_return co_await run_schedule_now(*svc, ctx, args.id, false, false);
}

}  // namespace brinvalk::cli::commands
