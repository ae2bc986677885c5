// The mirror command: a wget-like download of sites as a service mirror job,
// watched in the foreground until it ends.
#include <fmt/format.h>

#include <random>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "commands/commands.hpp"
#include "commands/mirror_wget.hpp"
#include "util/format.hpp"
#include "util/output.hpp"
#include "util/progress.hpp"
#include "util/shutdown.hpp"

namespace brinvalk::cli::commands {
namespace {

namespace asio = boost::asio;
namespace async = core::async;

// Upper bound on the pause between two looks at the job, so an end is noticed after about 0.3 s at
// the latest.
constexpr auto kPoll = std::chrono::milliseconds(300);
constexpr std::size_t kFailuresShown = 10;

std::string progress_line(const core::MirrorProgress& p) {
  return fmt::format("[mirror] {} files, {}, {} queued", p.files, format_size(p.bytes), p.queued);
}

// Writes the summary to stdout line by line and gives up at the first line that cannot be printed,
// so the failure list may be left out with it.
CliStatus print_result(const core::MirrorReport& r) {
  std::vector<std::string> lines{fmt::format("output       {}", r.output_dir.string())};
  if (r.root_index_path) lines.push_back(fmt::format("open         {}", r.root_index_path->string()));
  lines.push_back(fmt::format("saved        {} file(s), {}", r.files_saved, format_size(r.bytes_downloaded)));
  lines.push_back(fmt::format("skipped      {} ({} unchanged)", r.files_skipped, r.files_unchanged));
  lines.push_back(fmt::format("failed       {}", r.files_failed));
  if (r.documents_converted != 0) lines.push_back(fmt::format("converted    {} document(s)", r.documents_converted));
  lines.push_back(fmt::format("duration     {}", format_duration(r.duration_secs)));
  for (const auto& l : lines) {
    if (auto ok = print_stdout_line(l); !ok) return ok;
  }
  // Single failures go to stderr, which keeps stdout to the summary. Of 25 entries the first 10
  // are shown; the count in the "failed" line above is not cut.
  for (std::size_t i = 0; i < r.failures.size() && i < kFailuresShown; ++i) {
    write_stderr(fmt::format("failed: {} ({})\n", r.failures[i].url, r.failures[i].error));
  }
  if (r.stop_reason == core::MirrorStopReason::QuotaReached) return print_stdout_line("stopped      download quota reached");
  return {};
}

// The interrupt is tested first, so a job that still managed to complete after Ctrl-C gives 130.
// For a failed job this also writes the error text, which makes it more than a lookup: call it
// once per job.
int exit_code(const core::MirrorJob& job, bool interrupted) {
  if (interrupted) return 130;
  switch (job.status) {
    case core::MirrorJobStatus::Completed:
      // A mirror that completed but could not fetch some files gives 8, which lets a script tell
      // it from a full success (0) and from a failed job (1).
      return job.report && job.report->files_failed > 0 ? 8 : 0;
    case core::MirrorJobStatus::Cancelled:
      // Reaching the quota is an end the user asked for, so a job cancelled with that stop reason
      // counts as success.
      return job.report && job.report->stop_reason == core::MirrorStopReason::QuotaReached ? 0 : 130;
    case core::MirrorJobStatus::Failed:
      write_stderr(fmt::format("error: {}\n", job.error.value_or("mirror failed")));
      return 1;
    default:
      return 130;
  }
}

// Each Ctrl-C or SIGTERM as one value on the channel.
async::Task<void> watch_signals(async::ChannelSender<int> tx, std::shared_ptr<util::ShutdownSignals> signals) {
  // The lambda captures nothing and takes both values as parameters: parameters move into the
  // coroutine frame, while captures would die with the temporary lambda as soon as the task is
  // spawned.
  return async::RuntimeHandle::current()->spawn(
      [](async::ChannelSender<int> tx, std::shared_ptr<util::ShutdownSignals> signals) -> asio::awaitable<void> {
        while (co_await signals->wait()) {
          if (!co_await tx.send(1)) co_return;
        }
      }(std::move(tx), std::move(signals)));
}

}  // namespace

namespace {

// Holds the service together with the job's id, because the wait loop needs both for each query.
struct StartedMirror {
  std::shared_ptr<service::Service> svc;
  std::string id;
};

// Everything before the wait: options, the service, the output folder, the job.
CliResult<StartedMirror> start_mirror(MirrorArgs args, const CliContext& ctx, Progress& progress) {
  // Options are parsed before the data directory is opened, so a refused command line returns
  // without touching it.
  auto built = mirror::parse_wget_command(std::move(args));
  if (!built) return tl::unexpected(std::move(built.error()));
  core::MirrorOptions options = std::move(built->first);
  for (const auto& note : built->second) progress.print_line("note: " + note);

  auto opened = open_data_dir(ctx, Plugins::NotNeeded);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  StartedMirror out{std::move(*opened), {}};
  auto started = service::mirror::start_job(out.svc, std::move(options));
  if (!started) return fail(started.error());
  out.id = *started;
  // The job is read back to print the output folder as the job itself holds it.
  auto job = service::mirror::get_job(*out.svc, out.id);
  if (!job) return fail(job.error());
  progress.print_line(fmt::format("mirroring into {}", job->options.directory_prefix.string()));
  return out;
}

// In text mode a job without a report prints no summary; a failed one still gets its error line
// from exit_code. A print error replaces the exit code only where print_failure_ends says so.
CmdResult finish(const core::MirrorJob& job, const CliContext& ctx, bool interrupted) {
  if (ctx.json) {
    if (auto ok = print_json(job); print_failure_ends(ok)) return tl::unexpected(std::move(ok.error()));
  } else if (job.report) {
    if (auto ok = print_result(*job.report); print_failure_ends(ok)) return tl::unexpected(std::move(ok.error()));
  }
  return exit_code(job, interrupted);
}

// True when a signal came within one poll period.
asio::awaitable<bool> next_signal(async::ChannelReceiver<int>& rx) {
  // This wait is also the pause of the polling loop: a timeout gives false after 300 ms, while a
  // signal ends the wait early.
  auto r = co_await rx.recv_until(async::Clock::now() + kPoll);
  co_return r.has_value();
}

// Leaves without waiting for the job to end; the progress line is cleared first so that the shell
// prompt does not land behind it.
[[noreturn]] void exit_at_once(Progress& progress) {
  progress.clear_line();
  exit_process(130);
}

}  // namespace

// GCC 12 reports asio's frame allocator as mismatched here (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_mirror(MirrorArgs args, const CliContext& ctx) {
  Progress progress(!ctx.quiet);
  auto started = start_mirror(std::move(args), ctx, progress);
  if (!started) co_return tl::unexpected(std::move(started.error()));
  auto svc = std::move(started->svc);
  const std::string id = std::move(started->id);

  // Shared between this coroutine and the watcher task, so the signal object lives until both have
  // let go of it.
  auto signals = std::make_shared<util::ShutdownSignals>(co_await asio::this_coro::executor);
  auto channel = async::make_channel<int>(4);
  auto watcher = watch_signals(std::move(channel.first), signals);
  bool interrupted = false;
  CmdResult result = 1;
  // Each round looks for the end, redraws the progress, then waits for a signal. The first signal
  // only asks for cancellation and the loop goes on until the job has ended, so the report is
  // still printed; the second one exits at once.
  for (;;) {
    // Ended once its end is saved: the process ends right after.
    auto ended = service::mirror::ended_job(*svc, id);
    // Two levels: an error means the job could not be looked up, an empty value that it has not
    // ended yet.
    if (!ended) {
      result = fail(ended.error());
      break;
    }
    if (*ended) {
      progress.clear_line();
      result = finish(**ended, ctx, interrupted);
      break;
    }
    if (auto job = service::mirror::get_job(*svc, id); job && job->status == core::MirrorJobStatus::Running)
      progress.update(progress_line(job->progress));
    const bool got = co_await next_signal(channel.second);
    if (!got) continue;
    if (interrupted) exit_at_once(progress);
    interrupted = true;
    progress.print_line("interrupt received: stopping (press Ctrl-C again to exit at once)");
    (void)service::mirror::cancel_job(*svc, id);
  }
  // The watcher is still waiting for a signal here, so both the task and its wait are called off
  // before returning.
  watcher.abort();
  signals->cancel();
  co_return result;
}
#pragma GCC diagnostic pop

}  // namespace brinvalk::cli::commands
