// `doctor`: where the data directory is, whether it can be written, and what
// it holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/service/chromium.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/core/version.hpp"
#include "commands/commands.hpp"
#include "json/forms.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::commands {

namespace fs = std::filesystem;

namespace {

// Takes the number as an argument instead of reading errno, so a caller can keep the first failure
// while later system calls overwrite errno. For 13 the text is "Permission denied (os error 13)",
// the same form the error_code branch below builds.
std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

// Creates the folder, writes and removes a probe file; the first failure's text.
std::optional<std::string> probe_writable(const fs::path& dir) {
  std::error_code ec;
  // A folder that already exists leaves ec clear, so only a real failure to make one returns here.
  fs::create_directories(dir, ec);
  if (ec) return fmt::format("{} (os error {})", ec.message(), ec.value());
  // The process id in the name keeps two runs at the same time from writing and removing each
  // other's probe.
  fs::path probe = dir / fmt::format(".brinvalk-doctor-{}", ::getpid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  int err = 0;
  // A short write sets no errno, so 0 or 1 bytes written is reported as ENOSPC; only a negative
  // result has an errno to read.
  if (ssize_t n = ::write(fd, "ok", 2); n != 2) err = n < 0 ? errno : ENOSPC;
  // Some write errors only show up at close. The err == 0 test keeps an earlier write error from
  // being replaced by a later one.
  if (::close(fd) != 0 && err == 0) err = errno;
  // A probe that could be made but not written (a full disk) goes all the same.
  if (::unlink(probe.c_str()) != 0 && err == 0) err = errno;
  if (err != 0) return os_error(err);
  return std::nullopt;
}

awaitable<CmdResult> run_doctor(const CliContext& ctx) {
  forms::DoctorReport report;
  std::optional<service::ChromiumStatus> chromium;
  fs::path dir = data_dir_of(ctx);
  struct stat st {};
  // Must run before probe_writable, which creates the folder: asked afterwards, a missing data
  // directory would be reported as existing.
  report.data_dir_exists = ::stat(dir.c_str(), &st) == 0;
  report.write_error = probe_writable(dir);
  report.data_dir_writable = !report.write_error;
  report.version = std::string(core::kVersion);
  report.os = "linux";
  report.arch = "x86_64";
  report.data_dir = core::lossy_utf8(dir.native());

  // The service is opened only once the probe has succeeded. Otherwise the values below stay unset
  // and their lines are left out, but the report is still printed.
  if (report.data_dir_writable) {
    auto svc = open_data_dir(ctx);
    if (!svc) co_return tl::unexpected(std::move(svc.error()));
    // A failed listing does not end the command: the crawl count just stays unset. A failure to
    // open the data directory, one step earlier, does end it.
    if (auto crawls = co_await service::crawls::list_crawls(*svc)) report.crawls = crawls->size();
    auto settings = service::settings::snapshot(**svc);
    report.schedules = settings.schedules.size();
    report.mcp_enabled = settings.mcp.enabled;
    report.mcp_port = settings.mcp.port;
    chromium = service::chromium::status(**svc);
    if (auto value = core::json::to_value(*chromium)) report.chromium = std::move(*value);
    report.plugins = service::plugins::list_plugins(**svc).size();
  }

  // An unwritable directory gives exit code 1 with the full report printed, not an error return.
  int code = report.data_dir_writable ? 0 : 1;
  if (ctx.json) {
    if (auto ok = print_json(report); print_failure_ends(ok)) co_return tl::unexpected(std::move(ok.error()));
    co_return code;
  }
  std::vector<std::string> lines;
  lines.push_back(fmt::format("brinvalk-cli     {} ({} {})", report.version, report.os, report.arch));
  lines.push_back(fmt::format("data dir       {}", report.data_dir));
  lines.push_back(report.data_dir_writable ? std::string("writable       yes")
                                           : fmt::format("writable       NO ({})", *report.write_error));
  // Tests whether a value is present, not whether it is above zero, so an empty data directory
  // still prints a count of 0.
  if (report.crawls) lines.push_back(fmt::format("crawls         {}", *report.crawls));
  if (report.plugins) lines.push_back(fmt::format("plugins        {}", *report.plugins));
  if (report.schedules) lines.push_back(fmt::format("schedules      {}", *report.schedules));
  if (report.mcp_enabled && report.mcp_port)
    lines.push_back(fmt::format("mcp            {} (port {})",
                                *report.mcp_enabled ? "enabled in settings" : "off in settings", *report.mcp_port));
  if (chromium) {
    std::string state = chromium->installed ? "installed " + chromium->version.value_or("")
                                            : std::string("not installed (brinvalk-cli chromium install)");
    std::string system = chromium->system_chrome ? "; system browser " + chromium->system_chrome->string() : "";
    lines.push_back(fmt::format("chromium       {}{}", state, system));
  }
  for (const auto& line : lines) {
    auto ok = print_stdout_line(line);
    if (print_failure_ends(ok)) co_return tl::unexpected(std::move(ok.error()));
    // A print failure that print_failure_ends does not count as fatal stops the output here, and
    // the exit code still tells only whether the directory is writable.
    if (!ok) break;
  }
  co_return code;
}

}  // namespace brinvalk::cli::commands
