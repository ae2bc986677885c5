// `crawl`: a new crawl or the rest of an interrupted one, followed on stderr
// until it ends, then its findings, the copy of its file, the result and the
// exit code.
#include <algorithm>
#include <chrono>
#include <variant>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/start_failures.hpp"
#include "cli/text_forms.hpp"
#include "commands/commands.hpp"
#include "commands/crawl_flush.hpp"
#include "commands/crawl_parts.hpp"
#include "commands/import_data.hpp"
#include "commands/exports.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"
#include "util/progress.hpp"
#include "util/shutdown.hpp"

namespace brinvalk::cli::commands {

namespace {

namespace async = core::async;
namespace asio = boost::asio;
using core::CrawlState;
using service::crawls::CrawlStatus;

constexpr auto kTick = std::chrono::milliseconds(500);
constexpr std::string_view kSecondInterrupt = "second interrupt: exiting now (the crawl can be continued with --resume)";

// What wakes the command while it waits.
struct Ended {
  service::Result<CrawlState> state;
};
struct Analysed {
  service::Result<CrawlStatus> status;
};
// The analysis task ended without an outcome (cancelled, or it threw).
struct AnalysisLost {
  std::string why;
};
struct Event {
  async::RecvResult<crawler::CrawlEvent> event;
};
struct Interrupt {};
using Wake = std::variant<Ended, Analysed, AnalysisLost, Event, Interrupt>;

// The tasks that turn the crawl's end, its events and the signals into
// wake-ups of one channel; aborted when the wait is over. Messages are named
// before they are sent: g++ 12 destroys a temporary among the arguments of
// an awaited call twice.
class Watchers {
 public:
  Watchers() {
    auto [tx, rx] = async::make_channel<Wake>(64);
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }
  Watchers(const Watchers&) = delete;
  Watchers& operator=(const Watchers&) = delete;
  ~Watchers() {
    for (auto& t : tasks_) t.abort();
  }

  void watch_end(std::shared_ptr<service::Service> svc, std::string id) {
    spawn([](async::ChannelSender<Wake> tx, std::shared_ptr<service::Service> svc,
             std::string id) -> asio::awaitable<void> {
      Wake wake{Ended{co_await service::crawls::wait_for_crawl_end(svc, id)}};
      (void)co_await tx.send(std::move(wake));
    }(*tx_, std::move(svc), std::move(id)));
  }
  void watch_analysis(std::shared_ptr<service::Service> svc, std::string id) {
    spawn([](async::ChannelSender<Wake> tx, std::shared_ptr<service::Service> svc,
             std::string id) -> asio::awaitable<void> {
      // A task of its own, so that its end without an outcome is seen; it
      // is aborted with this watcher.
      struct AbortOnExit {
        async::Task<service::Result<CrawlStatus>> task;
        ~AbortOnExit() { task.abort(); }
      } analysis{async::RuntimeHandle::current()->spawn(service::crawls::run_analysis(svc, id))};
      auto joined = co_await analysis.task.join();
      Wake wake = joined ? Wake{Analysed{std::move(*joined)}}
                         : Wake{AnalysisLost{lost_task_text(joined.error().cancelled, joined.error().message)}};
      (void)co_await tx.send(std::move(wake));
    }(*tx_, std::move(svc), std::move(id)));
  }
  void watch_events(crawler::CrawlEventReceiver events) {
    spawn([](async::ChannelSender<Wake> tx, crawler::CrawlEventReceiver rx) -> asio::awaitable<void> {
      for (;;) {
        auto next = co_await rx.recv();
        bool closed = !next && next.error().status == async::RecvStatus::Closed;
        Wake wake{Event{std::move(next)}};
        if (!co_await tx.send(std::move(wake)) || closed) co_return;
      }
    }(*tx_, std::move(events)));
  }
  void watch_signals(std::shared_ptr<util::ShutdownSignals> signals) {
    spawn([](async::ChannelSender<Wake> tx, std::shared_ptr<util::ShutdownSignals> signals) -> asio::awaitable<void> {
      while (co_await signals->wait()) {
        Wake wake{Interrupt{}};
        if (!co_await tx.send(std::move(wake))) co_return;
      }
    }(*tx_, std::move(signals)));
  }

  // The next wake-up, or none when the deadline passes first.
  asio::awaitable<std::optional<Wake>> next(async::Clock::time_point deadline) {
    auto r = co_await rx_->recv_until(deadline);
    if (!r) co_return std::nullopt;
    co_return std::move(*r);
  }

 private:
  void spawn(asio::awaitable<void> work) { tasks_.push_back(async::RuntimeHandle::current()->spawn(std::move(work))); }

  std::optional<async::ChannelSender<Wake>> tx_;
  std::optional<async::ChannelReceiver<Wake>> rx_;
  std::vector<async::Task<void>> tasks_;
};

// The deadline of the next tick, never in the past.
async::Clock::time_point next_tick(async::Clock::time_point previous) {
  auto next = previous + kTick;
  auto now = async::Clock::now();
  return next < now ? now + kTick : next;
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The crawl to continue: --crawl, else the newest of the 30 latest crawls
// (whose start URL matches one given) that was interrupted or can go on.
asio::awaitable<CliResult<std::string>> resume_target(const std::shared_ptr<service::Service>& svc,
                                                      const CrawlArgs& args) {
  if (args.crawl) co_return co_await util::open_crawl_arg(svc, *args.crawl);
  std::vector<std::string> keys;
  // A crawl keeps its start URL without the user name and password it was given with.
  for (const auto& u : args.urls)
    keys.push_back(without_trailing_slashes(core::url_without_credentials(crawl::normalize_start_url(u))));
  auto list = co_await service::crawls::list_crawls(svc);
  if (!list) co_return fail(list.error());
  for (std::size_t i = 0; i < list->size() && i < 30; ++i) {
    const auto& entry = (*list)[i];
    // A file that cannot be read as a crawl has nothing to continue.
    if (entry.damaged) continue;
    if (!keys.empty() &&
        std::find(keys.begin(), keys.end(), without_trailing_slashes(entry.start_url)) == keys.end())
      continue;
    bool opened_here = !entry.id;
    std::string id;
    if (entry.id) {
      id = *entry.id;
    } else {
      auto opened = co_await service::crawls::open_crawl(svc, entry.path);
      if (!opened) co_return fail(opened.error());
      id = *opened;
    }
    auto status = co_await service::crawls::crawl_status(svc, id);
    if (!status) co_return fail(status.error());
    if (status->resumable || status->left_active) co_return id;
    // Opened only to look at it: a failed close changes nothing for the search.
    if (opened_here) (void)co_await service::crawls::close_crawl(svc, id);
  }
  std::string joined;
  for (const auto& k : keys) joined += (joined.empty() ? "" : ", ") + k;
  co_return fail_msg(fmt::format("no interrupted crawl to resume{} (see `brinvalk-cli crawls list`)",
                                 keys.empty() ? std::string() : " for " + joined));
}

asio::awaitable<CliResult<std::string>> start_new(const std::shared_ptr<service::Service>& svc,
                                                  const CrawlArgs& args) {
  if (args.urls.empty() && !args.list && !args.config && !args.profile)
    co_return fail_msg("give at least one URL, --list FILE, or a --config / --profile that has start URLs");
  auto config = crawl::build_crawl_config(*svc, args);
  if (!config) co_return tl::unexpected(std::move(config.error()));
  if (config->start_urls.empty() && !args.list)
    co_return fail_msg("no start URL: pass one on the command line or in the configuration");
  if ((args.list || config->mode == core::CrawlMode::List) && (!args.include.empty() || !args.exclude.empty()))
    write_stderr("note: a list crawl fetches every URL of its list and follows no link: --include and --exclude "
                 "change nothing in it\n");
  // The file's URLs replace them: said, not dropped in silence.
  if (args.list && !args.urls.empty())
    write_stderr("note: --list crawls the URLs of its file: the URLs given on the command line are not crawled\n");
  auto id = co_await service::crawls::start_crawl(svc, std::move(*config), args.name, args.list);
  if (!id) co_return fail(id.error());
  co_return std::move(*id);
}

// Ends the process after an interrupt that cannot wait: the crawl file keeps
// what is stored and can be resumed.
[[noreturn]] void exit_interrupted(Progress& progress, std::string_view line) {
  progress.clear_line();
  write_stderr(std::string(line) + "\n");
  exit_process(130);
}

// Until it is aborted, the task ends the process at the next Ctrl-C or
// SIGTERM: where nothing is left to stop, waiting would only keep the user.
async::Task<void> exit_at_interrupt(std::shared_ptr<util::ShutdownSignals> signals, Progress& progress,
                                    std::string_view line) {
  return async::RuntimeHandle::current()->spawn(
      [](std::shared_ptr<util::ShutdownSignals> signals, Progress* progress, std::string line) -> asio::awaitable<void> {
        if (co_await signals->wait()) exit_interrupted(*progress, line);
      }(std::move(signals), &progress, std::string(line)));
}

// The crawl is stored as far as it went: Ctrl-C during the import, the
// exports or the copy after it ends the process instead of going unheard
// until they are done. After a stop, what the run still buffers goes to the
// file first, as at a second Ctrl-C during the crawl.
async::Task<void> exit_after_crawl(std::shared_ptr<service::Service> svc, std::string id,
                                   std::shared_ptr<util::ShutdownSignals> signals, Progress& progress,
                                   bool interrupted) {
  if (!interrupted)
    return exit_at_interrupt(std::move(signals), progress,
                             "interrupt received: exiting now (the crawl is stored; the steps after it are left undone)");
  return async::RuntimeHandle::current()->spawn(
      [](std::shared_ptr<service::Service> svc, std::string id, std::shared_ptr<util::ShutdownSignals> signals,
         Progress* progress) -> asio::awaitable<void> {
        if (!co_await signals->wait()) co_return;
        co_await flush_before_exit(svc, id);
        exit_interrupted(*progress, kSecondInterrupt);
      }(std::move(svc), std::move(id), std::move(signals), &progress));
}

// The hint after an interrupt: the crawl, or its analysis, goes on with --resume.
std::string resume_hint(const std::string& id) {
  return fmt::format("crawl stopped; continue it with `brinvalk-cli crawl --resume --crawl {}`", id);
}

struct Waited {
  CrawlState state = CrawlState::Failed;
  bool interrupted = false;
  // Ctrl-C came while the crawl was analysing: the analysis is not waited for.
  bool in_analysis = false;
  // The stop was taken while the run crawled, and it never announced its analysis.
  bool stop_taken = false;
  bool analysed = false;
};

// Follows the run until it ends: the progress line, warnings and errors of
// the run, and Ctrl-C or SIGTERM (the first stops the crawl, the second ends
// the process).
asio::awaitable<CliResult<Waited>> wait_for_run(const std::shared_ptr<service::Service>& svc, const std::string& id,
                                                Progress& progress,
                                                const std::shared_ptr<util::ShutdownSignals>& signals) {
  Watchers watch;
  bool events = false;
  if (auto subscribed = service::crawls::subscribe_crawl(*svc, id)) {
    watch.watch_events(std::move(*subscribed));
    events = true;
  }
  watch.watch_end(svc, id);
  watch.watch_signals(signals);
  Waited out;
  std::string phase;
  CrawlState seen = CrawlState::Running;
  // The last state the run announced on its event channel.
  std::optional<CrawlState> announced;
  // False once the channel closed or dropped events: what is left may never come.
  auto take_event = [&](const Event& ev) {
    if (!ev.event) {
      events = false;
      return;
    }
    const auto& value = ev.event->value;
    if (const auto* p = std::get_if<crawler::CrawlEvent::Phase>(&value)) phase = crawl::phase_text(*p);
    if (const auto* s = std::get_if<crawler::CrawlEvent::State>(&value)) {
      seen = *(announced = s->state);
      if (s->state == CrawlState::Analysing) out.analysed = true;
    }
    if (const auto* log = std::get_if<crawler::CrawlEvent::Log>(&value);
        log && (log->level == "warn" || log->level == "error"))
      progress.print_line(fmt::format("{}: {}", log->level, log->message));
  };
  auto deadline = async::Clock::now();
  for (;;) {
    auto wake = co_await watch.next(deadline);
    if (!wake) {
      deadline = next_tick(deadline);
      if (auto status = co_await service::crawls::crawl_status(svc, id)) {
        seen = status->state;
        progress.update(crawl::format_progress(status->state, status->counters, phase));
      }
      continue;
    }
    if (auto* ended = std::get_if<Ended>(&*wake)) {
      if (!ended->state) co_return fail(ended->state.error());
      out.state = *ended->state;
      // The run sends its last errors (why it failed) ahead of its final
      // state, but they can wake this loop after its end: they are printed
      // up to that state, waiting a moment at most should it not come.
      const auto until = async::Clock::now() + std::chrono::seconds(2);
      while (events && announced != out.state) {
        auto more = co_await watch.next(until);
        if (!more) break;
        if (auto* ev = std::get_if<Event>(&*more)) take_event(*ev);
      }
      co_return out;
    }
    if (auto* ev = std::get_if<Event>(&*wake)) {
      take_event(*ev);
      continue;
    }
    if (std::holds_alternative<Interrupt>(*wake)) {
      if (out.interrupted) {
        co_await flush_before_exit(svc, id);
        exit_interrupted(progress, kSecondInterrupt);
      }
      out.interrupted = true;
      // The analysis cannot be stopped part-way the way a crawl can: it
      // ends with the process, the file stays "analysing" and a resume runs it.
      if (seen == CrawlState::Analysing) {
        out.state = CrawlState::Analysing;
        out.in_analysis = true;
        co_return out;
      }
      progress.print_line("interrupt received: stopping the crawl; pages in flight go back to the queue for --resume (press Ctrl-C again to exit at once)");
      out.stop_taken = service::crawls::stop_crawl(*svc, id).has_value();
    }
  }
}

// The post-crawl analysis of a crawl that ended without it; none when Ctrl-C
// or SIGTERM came first.
asio::awaitable<CliResult<std::optional<CrawlStatus>>> analyse(const std::shared_ptr<service::Service>& svc, const std::string& id,
                                                Progress& progress,
                                                const std::shared_ptr<util::ShutdownSignals>& signals) {
  progress.print_line("running the post-crawl analysis");
  Watchers watch;
  if (auto events = service::crawls::subscribe_crawl(*svc, id)) watch.watch_events(std::move(*events));
  watch.watch_analysis(svc, id);
  watch.watch_signals(signals);
  std::string phase;
  for (;;) {
    auto wake = co_await watch.next(async::Clock::now() + kTick);
    if (!wake) {
      progress.update("[analysing] " + phase);
      continue;
    }
    if (auto* done = std::get_if<Analysed>(&*wake)) {
      if (!done->status) co_return fail(done->status.error());
      co_return std::optional<CrawlStatus>(std::move(*done->status));
    }
    if (auto* lost = std::get_if<AnalysisLost>(&*wake)) co_return fail_msg("analysis task failed: " + lost->why);
    if (auto* ev = std::get_if<Event>(&*wake)) {
      if (!ev->event) continue;
      if (const auto* p = std::get_if<crawler::CrawlEvent::Phase>(&ev->event->value)) {
        phase = crawl::phase_text(*p);
        progress.update("[analysing] " + phase);
      }
      continue;
    }
    // As during the crawl's own analysis: the file stays "analysing" until a
    // resume runs it.
    if (std::holds_alternative<Interrupt>(*wake)) co_return std::nullopt;
  }
}

// A stop that came once nothing was left to crawl cut off only the
// analysis: the file says so, as after Ctrl-C during the analysis, and
// --resume runs it instead of finding the crawl complete.
asio::awaitable<bool> mark_analysis_due(const std::shared_ptr<service::Service>& svc, const std::string& id) {
  auto handle = service::crawls::get_open_crawl(*svc, id);
  if (!handle) co_return false;
  auto job = [h = std::move(*handle)] { return h->store->set_state(CrawlState::Analysing); };
  auto marked = co_await async::run_blocking(std::move(job));
  co_return marked && *marked;
}

// The findings' totals and the health score.
asio::awaitable<CliResult<crawl::CrawlIssueTotals>> issue_totals(const std::shared_ptr<service::Service>& svc,
                                                                 const std::string& id) {
  auto handle = service::crawls::get_open_crawl(*svc, id);
  if (!handle) co_return fail(handle.error());
  auto job = [svc, h = *handle] { return service::queries::summarize_issues(*svc, *h); };
  auto summary = service::job_result(co_await async::run_blocking(std::move(job)));
  if (!summary) co_return fail(summary.error());
  crawl::CrawlIssueTotals totals{summary->total_urls, summary->error_count, summary->notice_count,
                                 summary->improvement_count, std::nullopt, false};
  // The score the end of the run worked out and stored, unless the findings
  // changed since (then it is worked out and stored again).
  auto health_job = [svc, h = std::move(*handle)] { return service::queries::cached_health_summary(*svc, *h); };
  // A crawl in which no HTML page answered has no score to give.
  if (auto health = service::job_result(co_await async::run_blocking(std::move(health_job)))) {
    if ((*health)->html_pages > 0) totals.health_score = (*health)->score;
    else totals.unscored = true;
  }
  co_return totals;
}

// The start URLs of the run that got no response; none when the crawl is
// not open or the look failed.
asio::awaitable<std::optional<service::crawls::StartUrlFailures>> start_url_failures(
    const std::shared_ptr<service::Service>& svc, const std::string& id) {
  auto handle = service::crawls::get_open_crawl(*svc, id);
  if (!handle) co_return std::nullopt;
  auto job = [h = std::move(*handle)] { return service::crawls::run_start_url_failures(*h); };
  auto checked = co_await async::run_blocking(std::move(job));
  if (!checked) co_return std::nullopt;
  co_return std::move(*checked);
}

// Whether none of the run's start URLs answered, quietly (the check below
// says why).
asio::awaitable<bool> no_start_url_answered(const std::shared_ptr<service::Service>& svc, const std::string& id) {
  auto checked = co_await start_url_failures(svc, id);
  co_return checked && service::crawls::failed_start_error(*checked).has_value();
}

// The start URLs that got no response: with every one of them failed, the
// crawl has failed ("start URL failed: …" becomes its error); otherwise each
// is a warning.
asio::awaitable<std::optional<std::string>> check_start_urls(const std::shared_ptr<service::Service>& svc,
                                                             const std::string& id, const CrawlArgs& args) {
  auto checked = co_await start_url_failures(svc, id);
  if (!checked) co_return std::nullopt;
  for (const auto& line : checked->redirected_away) write_stderr(fmt::format("warning: {}\n", line));
  for (const auto& line : checked->refused_login) write_stderr(fmt::format("warning: {}\n", line));
  if (checked->lines.empty()) co_return std::nullopt;
  if (auto error = service::crawls::failed_start_error(*checked)) {
    // The ways past that the command line offers.
    if (checked->blocked_by_robots) *error += "; to crawl what robots.txt disallows, pass --robots ignore";
    if (checked->throttled) *error += "; crawl it later, or more slowly (max_rps in a --config file)";
    if (auto hint = crawl::schemeless_hint(args.urls)) *error += "; " + *hint;
    co_return error;
  }
  // A long list of start URLs (list mode) names the first few.
  for (const auto& line : checked->lines) write_stderr(fmt::format("warning: {}\n", line));
  if (checked->count > checked->lines.size())
    write_stderr(fmt::format("warning: {} more start URLs failed\n", checked->count - checked->lines.size()));
  co_return std::nullopt;
}

CliStatus print_result(const CliContext& ctx, const crawl::CrawlRunOutput& out,
                       const std::optional<crawl::ImportResult>& import, const std::optional<std::string>& unprintable) {
  if (ctx.json) {
    if (unprintable) return fail_msg(*unprintable);
    return print_json(out);
  }
  for (const auto& line : crawl::result_lines(out, import))
    if (auto ok = print_stdout_line(line); !ok) return ok;
  return {};
}

// A failed step after the crawl is added to those before it: the exports
// failing and then the --save copy failing are both told.
void add_error(crawl::CrawlRunOutput& out, std::string text) {
  if (out.error) out.error = *out.error + "; " + text;
  else out.error = std::move(text);
}

// The --save copy, or its error.
void save_copy(const CrawlArgs& args, const std::filesystem::path& file, crawl::CrawlRunOutput& out) {
  if (!args.save) return;
  if (auto ok = crawl::save_crawl_copy(file, *args.save)) out.saved = *args.save;
  else add_error(out, fmt::format("could not save {}: {}", args.save->string(), ok.error().full()));
}

// Ctrl-C during the analysis: the copy is made from the file as it is, the
// result printed, and the process ends with the analysis, which a resume runs
// again.
[[noreturn]] void end_in_analysis(const CliContext& ctx, const CrawlArgs& args, Progress& progress,
                                  crawl::CrawlRunOutput& out, std::shared_ptr<service::Service> svc,
                                  std::shared_ptr<util::ShutdownSignals> signals) {
  progress.clear_line();
  auto watch = exit_after_crawl(std::move(svc), out.id, std::move(signals), progress, true);
  save_copy(args, out.file, out);
  watch.abort();
  (void)print_result(ctx, out, std::nullopt, std::nullopt);
  write_stderr(resume_hint(out.id) + "\n");
  exit_process(130);
}

}  // namespace

awaitable<CmdResult> run_crawl(CrawlArgs args, const CliContext& ctx) {
  // A tab, filter or export name that does not resolve fails before anything is crawled.
  auto export_plan = exports::run_export_opts(args.export_opts);
  if (!export_plan) co_return tl::unexpected(std::move(export_plan.error()));
  if (args.save)
    if (auto ok = crawl::check_save_path(*args.save); !ok) co_return tl::unexpected(std::move(ok.error()));
  if (!args.resume)
    if (auto ok = crawl::check_url_args(args.urls); !ok) co_return tl::unexpected(std::move(ok.error()));
  auto opened = open_data_dir(ctx);
  if (!opened) co_return tl::unexpected(std::move(opened.error()));
  std::shared_ptr<service::Service> svc = std::move(*opened);
  Progress progress(!ctx.quiet);

  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  std::string id;
  if (args.resume) {
    auto target = co_await resume_target(svc, args);
    if (!target) co_return tl::unexpected(std::move(target.error()));
    id = std::move(*target);
    if (auto ok = co_await service::crawls::resume_crawl(svc, id); !ok) co_return fail(ok.error());
    progress.print_line(fmt::format("resuming crawl {}", id));
    if (auto ignored = crawl::options_resume_ignores(args); !ignored.empty()) {
      std::string joined;
      for (const auto& o : ignored) joined += (joined.empty() ? "" : ", ") + o;
      progress.print_line(fmt::format(
          "note: {} not used with --resume: the crawl goes on with the configuration stored in its file", joined));
    }
  } else {
    // Ctrl-C or SIGTERM while the crawl is set up (a long URL list is read
    // and stored before anything is fetched): nothing is crawled yet, so the
    // process ends at once.
    auto setup_watch =
        exit_at_interrupt(signals, progress, "interrupt received while the crawl was being set up: exiting");
    auto started = co_await start_new(svc, args);
    setup_watch.abort();
    if (!started) co_return tl::unexpected(std::move(started.error()));
    id = std::move(*started);
  }

  auto waited = co_await wait_for_run(svc, id, progress, signals);
  if (!waited) co_return tl::unexpected(std::move(waited.error()));
  auto status = co_await service::crawls::crawl_status(svc, id);
  if (!status) co_return fail(status.error());
  progress.clear_line();

  crawl::CrawlRunOutput out;
  std::optional<crawl::ImportResult> import_result;
  // Why the JSON document cannot be printed (a name that is not UTF-8).
  std::optional<std::string> unprintable;
  out.id = id;
  out.state = waited->state;
  out.interrupted = waited->interrupted;
  out.file = status->path;
  out.stats = status->counters;
  if (out.interrupted && waited->stop_taken && !waited->analysed && out.state == CrawlState::Finished &&
      !status->resumable && !status->left_active && co_await mark_analysis_due(svc, id))
    out.state = CrawlState::Analysing;
  if (waited->in_analysis) end_in_analysis(ctx, args, progress, out, svc, signals);
  // A status read (a progress tick) settles a run none of whose start URLs
  // answered as failed once its engine ends, so its end can read failed
  // here: it goes on as the run the start-URL check below turns failed, with
  // its reason and its findings.
  if (out.state == CrawlState::Failed && !out.interrupted && co_await no_start_url_answered(svc, id))
    out.state = CrawlState::Finished;
  // `error` holds what failed after the crawl; a crawl that did not finish
  // says so through its state (its own errors were shown as it ran).
  std::optional<async::Task<void>> after_watch;
  if (out.state == CrawlState::Finished && !out.interrupted) {
    bool analyse_now = status->needs_analysis && !args.no_analysis;
    if (analyse_now) {
      auto analysed = co_await analyse(svc, id, progress, signals);
      if (!analysed) co_return tl::unexpected(std::move(analysed.error()));
      if (!*analysed) {
        out.state = CrawlState::Analysing;
        out.interrupted = true;
        end_in_analysis(ctx, args, progress, out, svc, signals);
      }
      status = std::move(**analysed);
    }
    after_watch.emplace(exit_after_crawl(svc, id, signals, progress, false));
    if (auto failed = co_await check_start_urls(svc, id, args)) {
      out.state = CrawlState::Failed;
      add_error(out, std::move(*failed));
    }
    if (!(status->needs_analysis && !args.no_analysis)) {
      auto totals = co_await issue_totals(svc, id);
      if (totals) out.issues = *totals;
      else progress.print_line("warning: could not summarise issues: " + totals.error().full());
    }
    // The data import, then the exports of the plan made at the start, come here.
    if (args.import_data) progress.print_line(fmt::format("importing {}", args.import_data->string()));
    if (auto imported = co_await import::import_after_crawl(svc, id, args)) {
      if (*imported) {
        import_result = std::move(**imported);
        auto value = import::import_result_value(*import_result, *args.import_data);
        if (value) out.import = std::move(*value);
        else unprintable = std::move(value.error().message);
      } else {
        write_stderr(fmt::format("warning: import failed: {}\n", CliError::from_service(imported->error()).full()));
      }
    }
    auto exported = co_await exports::export_after_crawl(svc, id, std::move(*export_plan), args.export_opts.out,
                                                         [&](std::string line) { progress.print_line(line); });
    out.exports = std::move(exported.files);
    if (exported.error) add_error(out, std::move(*exported.error));
  }
  if (!after_watch) after_watch.emplace(exit_after_crawl(svc, id, signals, progress, out.interrupted));
  out.file = status->path;
  out.stats = status->counters;
  out.failed_hooks = status->failed_hooks;
  out.incomplete = out.state == CrawlState::Finished && !out.interrupted && out.stats.network_failures > 0;
  // What the crawl still buffers is written and the file closed before it is
  // copied and before the process ends.
  if (auto closed = co_await service::crawls::close_crawl(svc, id); !closed) {
    if (auto handle = service::crawls::get_open_crawl(*svc, id)) (void)(*handle)->store->flush();
  }
  save_copy(args, status->path, out);
  after_watch->abort();
  progress.clear_line();
  if (auto ok = print_result(ctx, out, import_result, unprintable); print_failure_ends(ok))
    co_return tl::unexpected(std::move(ok.error()));
  if (out.interrupted) {
    write_stderr(resume_hint(id) + "\n");
    co_return 130;
  }
  if (out.error) {
    write_stderr(fmt::format("error: {}\n", *out.error));
    co_return 1;
  }
  if (out.state != CrawlState::Finished) {
    write_stderr(fmt::format("error: the crawl ended in state {}\n",
                             crawl_state_name(static_cast<std::uint8_t>(out.state)).value_or("")));
    co_return 1;
  }
  if (args.fail_on_errors && out.issues && out.issues->errors > *args.fail_on_errors) {
    write_stderr(fmt::format("{} error(s) found, more than the allowed {}\n", out.issues->errors, *args.fail_on_errors));
    co_return 3;
  }
  co_return 0;
}

}  // namespace brinvalk::cli::commands
