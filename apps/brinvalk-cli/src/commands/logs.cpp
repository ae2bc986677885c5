// `logs import|summary`: server access logs read into a stored crawl, and
// what its current import holds.
#include <atomic>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/log_import.hpp"
#include "commands/commands.hpp"
#include "commands/log_files.hpp"
#include "commands/on_crawl.hpp"
#include "json/log_forms.hpp"
#include "util/output.hpp"
#include "util/progress.hpp"
#include "util/shutdown.hpp"

namespace brinvalk::cli::commands {

namespace {

namespace asio = boost::asio;
using service::OpenCrawlHandle;

// The default branch takes Auto and whatever value may be added to LogFormatArg later, so a new
// format needs its own case here or it is silently detected automatically.
analysis::logs::LogFormat format_of(LogFormatArg arg) {
  switch (arg) {
    case LogFormatArg::Combined:
      return analysis::logs::LogFormat::Combined;
    case LogFormatArg::W3c:
      return analysis::logs::LogFormat::W3c;
    default:
      return analysis::logs::LogFormat::Auto;
  }
}

// Runs the import on the opened crawl while a detached coroutine waits for a shutdown signal. The
// two share only the `cancel` flag, which the import polls through its last callback. Ends with 0
// after printing the result, 130 after a cancelled import, or the error.
awaitable<CmdResult> logs_import(LogsImportArgs args, const CliContext& ctx) {
  // Bad paths fail before the data directory is touched.
  auto files = logs::collect_log_files(args.paths);
  if (!files) co_return tl::unexpected(std::move(files.error()));
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  // The lambda captures nothing and takes its pointers as parameters. Captures of a coroutine
  // lambda live in the lambda object, not in the coroutine frame, and the detached coroutine may
  // still run when `watch` is gone; parameters are kept in the frame.
  auto watch = [](std::shared_ptr<util::ShutdownSignals> signals,
                  std::shared_ptr<std::atomic<bool>> cancel) -> awaitable<void> {
    if (co_await signals->wait()) cancel->store(true);
  };
  asio::co_spawn(co_await asio::this_coro::executor, watch(signals, cancel), asio::detached);

  auto progress = std::make_shared<Progress>(!ctx.quiet);
  // Guards `progress`, which the import's callback updates and this coroutine clears at the end.
  auto progress_mu = std::make_shared<std::mutex>();
  service::logs::LogImportRequest request{std::move(*files), args.host, format_of(args.format),
                                          crawl->svc->clock().now()};
  // The body owns all it uses, the request by move and the rest by value, because it is handed
  // over to on_crawl. `cancel` and `progress` are shared pointers, so both sides see the same
  // objects.
  auto body = [request = std::move(request), cancel, progress, progress_mu](OpenCrawlHandle& h) {
    auto on_progress = [&](std::string_view label, float fraction) {
      std::lock_guard lock(*progress_mu);
      progress->update(logs::import_progress_text(label, fraction));
    };
    return service::logs::import_logs(h, request, on_progress, [&] { return cancel->load(); });
  };
  auto outcome = co_await on_crawl(crawl->svc, crawl->id, std::move(body));
  signals->cancel();
  {
    // The live line is removed before anything else is written, or the result or error would
    // follow on from the progress text.
    std::lock_guard lock(*progress_mu);
    progress->clear_line();
  }
  if (!outcome) {
    // Only a failed import is treated as cancelled. If the signal comes too late to stop it, the
    // outcome is a success and is printed as usual. 130 is the shell's convention for a process
    // ended by Ctrl-C (128 + 2).
    if (!cancel->load()) co_return tl::unexpected(std::move(outcome.error()));
    if (!ctx.quiet) write_stderr("cancelled: no data was written\n");
    co_return 130;
  }
  if (ctx.json) co_return done(print_json(*outcome));
  co_return done(logs::print_import_result(*outcome));
}

// Carries what was read out of the on_crawl body. Without an import, `bots` and `counts` keep
// their defaults and say nothing about the crawl.
struct StoredLogs {
  std::optional<store::LogImportRecord> import;
  std::vector<store::BotTotal> bots;
  store::LogFilterCounts counts;
};

awaitable<CmdResult> logs_summary(const LogsSummaryArgs& args, const CliContext& ctx) {
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  auto body = [](OpenCrawlHandle& h) -> service::Result<StoredLogs> {
    StoredLogs out;
    auto import = service::logs::log_import_summary(*h.store);
    if (!import) return service::unexpected(import.error());
    out.import = std::move(*import);
    // Having no import is a valid answer, not an error, so the other two reads are skipped and the
    // caller decides how to show it.
    if (!out.import) return out;
    auto bots = service::logs::bot_totals(*h.store);
    if (!bots) return service::unexpected(bots.error());
    out.bots = std::move(*bots);
    auto counts = service::logs::filter_counts(*h.store);
    if (!counts) return service::unexpected(counts.error());
    out.counts = *counts;
    return out;
  };
  auto stored = co_await on_crawl(crawl->svc, crawl->id, std::move(body));
  if (!stored) co_return tl::unexpected(std::move(stored.error()));
  if (ctx.json) {
    forms::LogsSummaryForm form{crawl->id, stored->import, {}, std::nullopt};
    // The form's `counts` stays empty without an import, so a reader of the JSON can tell "nothing
    // imported" from counts that are all zero.
    if (stored->import) {
      for (const auto& b : stored->bots) form.bots.push_back(forms::bot_total_form(b));
      form.counts = stored->counts;
    }
    co_return done(print_json(form));
  }
  if (!stored->import) {
    // The hint goes to stderr and the exit code is 0, so a script sees empty stdout and no
    // failure.
    write_stderr(fmt::format("no server log import in this crawl: run `brinvalk-cli logs import {} <file|folder>`\n",
                             args.crawl));
    co_return 0;
  }
  if (auto ok = print_stdout_line(fmt::format("imported at       {}", logs::format_log_time(stored->import->imported_at)));
      !ok)
    co_return tl::unexpected(std::move(ok.error()));
  if (auto ok = logs::print_import_stats(*stored->import); !ok) co_return tl::unexpected(std::move(ok.error()));
  if (auto ok = logs::print_summary(stored->bots); !ok) co_return tl::unexpected(std::move(ok.error()));
  co_return done(logs::print_filter_counts(stored->counts));
}

}  // namespace

awaitable<CmdResult> run_logs(LogsCommand cmd, const CliContext& ctx) {
  // `cmd` lives in this coroutine's frame, so the reference passed to logs_summary stays valid
  // while it is awaited. A third alternative in LogsCommand would reach std::get and throw.
  if (auto* import = std::get_if<LogsImportArgs>(&cmd)) co_return co_await logs_import(std::move(*import), ctx);
  co_return co_await logs_summary(std::get<LogsSummaryArgs>(cmd), ctx);
}

}  // namespace brinvalk::cli::commands
