#include "main/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/logging.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "cli/command_tree.hpp"
#include "cli/wget_flags.hpp"
#include "json/forms.hpp"
#include "util/hidden_arguments.hpp"
#include "util/output.hpp"

namespace brinvalk::cli {

namespace {

constexpr std::string_view kSwitchOff = "the command line interface is disabled. Enable it in Brinvalk > Settings > CLI.";

// Standard descriptors that are closed are opened on /dev/null, so later
// writes to stdout or stderr never land in an unrelated file.
void open_missing_std_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened != -1 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool is_background_serve(const CliCommand& command) {
  const auto* serve = std::get_if<ServeArgs>(&command);
  return serve && serve->background;
}

bool is_doctor(const CliCommand& command) { return std::holds_alternative<DoctorArgs>(command); }

// A refusal before any command ran: the message, kind null.
[[noreturn]] void refuse(const CliContext& ctx, std::string message) {
  report_error(ctx, CliError::msg(std::move(message)));
  exit_process(1);
}

boost::asio::awaitable<int> run_command(CliCommand command, CliContext ctx) {
  auto outcome = co_await dispatch(std::move(command), ctx);
  if (outcome) co_return *outcome;
  if (is_broken_pipe(outcome.error())) co_return 0;
  report_error(ctx, outcome.error());
  // Exit code 2 is the parser's alone: a name the parser took but that names
  // nothing (a tab, a filter, a start URL) is a failure of the command.
  co_return 1;
}

}  // namespace

void report_error(const CliContext& ctx, const CliError& error) {
  write_stderr("error: " + error.full() + "\n");
  if (!ctx.json) return;
  forms::ErrorObject object;
  if (error.kind) object.error.kind = std::string(service::kind_name(*error.kind));
  // A path in the message need not be UTF-8; the document must be.
  object.error.message = core::lossy_utf8(error.full());
  (void)print_json(object);
}

SwitchCheck check_cli_switch(const CliContext& ctx) {
  // Read from the file where it can be: opening the service lays out the
  // data directory's folders, and a command the switch refuses (a mistyped
  // --data-dir among them) must leave nothing behind.
  const auto dir = data_dir_of(ctx);
  // A file that cannot be read is named with its reason, and stays where it
  // is: only a command that goes on opens the service, which sets it aside.
  auto read = service::settings::check_settings_file(dir);
  if (!read) return {SwitchState::Unchecked, CliError::from_service(read.error())};
  if (*read) return {(*read)->cli.enabled ? SwitchState::Enabled : SwitchState::Disabled, std::nullopt};
  namespace fs = std::filesystem;
  std::error_code ec;
  // A folder that is not there but could be made (no file in the way, and
  // the nearest existing folder writable): one that cannot is the service's
  // failure to report, not the switch's.
  auto ancestor = dir.parent_path();
  while (!ancestor.empty() && ancestor != ancestor.parent_path() && !fs::exists(ancestor, ec))
    ancestor = ancestor.parent_path();
  const fs::path nearest = ancestor.empty() ? fs::path(".") : ancestor;
  const bool makeable = fs::is_directory(nearest, ec) && ::access(nearest.c_str(), W_OK | X_OK) == 0;
  const bool no_dir = !fs::exists(dir, ec) && !ec && makeable;
  const bool no_file =
      fs::is_directory(dir, ec) && !fs::exists(service::settings::settings_path(dir), ec) && !ec;
  // No settings: the defaults, whose switch is off.
  if (no_dir || no_file) return {SwitchState::Disabled, std::nullopt};
  auto svc = open_data_dir(ctx, Plugins::NotNeeded);
  if (!svc) return {SwitchState::Unchecked, std::move(svc.error())};
  bool enabled = service::settings::snapshot(**svc).cli.enabled;
  return {enabled ? SwitchState::Enabled : SwitchState::Disabled, std::nullopt};
}

int run_program(int argc, char** argv) {
  open_missing_std_descriptors();
  // A closed pipe becomes a write error (EPIPE) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit (ulimit -f) a write fails (EFBIG) and is reported
  // as a storage error, instead of ending the process mid-write.
  std::signal(SIGXFSZ, SIG_IGN);

  std::vector<std::string> args(argv, argv + argc);
  util::hide_secret_arguments(argc, argv);
  auto parsed = read_cli(rewrite_wget_short_flags(std::move(args)));
  if (!parsed) {
    // Help or version that did not reach stdout is no success; a reader
    // that stopped early is.
    if (auto shown = write_stdout(parsed.error().out); !shown && !is_broken_pipe(shown.error())) {
      write_fd(STDERR_FILENO, "error: " + shown.error().full() + "\n");
      return 1;
    }
    write_fd(STDERR_FILENO, parsed.error().err);
    return parsed.error().code;
  }
  Cli cli = std::move(*parsed);
  core::init_logging(core::log_level_for_flags(cli.quiet, cli.verbose));
  CliContext ctx{cli.data_dir, cli.json, cli.quiet};

  auto check = check_cli_switch(ctx);
  switch (check.state) {
    case SwitchState::Enabled:
      break;
    case SwitchState::Disabled:
      if (is_background_serve(cli.command)) {
        write_stderr(
            "the command line interface is disabled: the background service stops now. Enable it in Brinvalk > "
            "Settings > CLI.\n");
        exit_process(0);
      }
      refuse(ctx, std::string(kSwitchOff));
    case SwitchState::Unchecked: {
      std::string why = check.error->full();
      if (is_doctor(cli.command)) {
        write_stderr("warning: the switch in Brinvalk > Settings > CLI was not checked (" + why +
                     "); `doctor` runs without it\n");
        break;
      }
      if (is_background_serve(cli.command)) {
        write_stderr("error: " + why + ". The background service stops now.\n");
        exit_process(0);
      }
      refuse(ctx, why +
                      ". The switch in Brinvalk > Settings > CLI cannot be checked, so the command is refused; fix "
                      "the data directory (try `brinvalk-cli doctor`).");
    }
  }

  std::optional<core::async::Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    write_stderr(std::string("Failed building the Runtime: ") + e.what() + "\n");
    exit_process(1);
  }
  auto code = runtime->block_on(run_command(std::move(cli.command), ctx));
  if (!code) {
    report_error(ctx, CliError::msg(code.error().message));
    exit_process(1);
  }
  exit_process(*code);
}

}  // namespace brinvalk::cli
