/*
 * Registers the scheduler as a systemd user service and reports its state. service_plan works out
 * the command and folders and hands them to install_service, which only builds text and two step
 * lists; apply_service_state is what writes files and runs systemctl. Enabling, disabling and the
 * status each compute the plan afresh, so they agree on the unit path only while the config folder
 * stays the same. Settings are read under settings_mu.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "brinvalk/core/scheduler_unit.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/background.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/scheduler_lock.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::service::background {

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) { return core::lossy_utf8(p.native()); }

// A newline inside an argument or path would end its line in the unit file and start another
// directive, so install_service refuses such text instead of escaping it.
bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// systemd expands specifiers in the output paths too.
std::string escape_percent(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

const std::vector<std::string> kSystemctl = {"systemctl", "--user"};

step::Run systemctl(std::vector<std::string> args, bool ignore_failure) {
  auto argv = kSystemctl;
  argv.insert(argv.end(), args.begin(), args.end());
  return step::Run{std::move(argv), ignore_failure};
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

// systemd expands % specifiers in the whole command line but $ variables only after the program
// word, hence the flag. As an argument, a"b$c% becomes "a\"b$$c%%"; as the program its $ stays
// single.
std::string quote_systemd_arg(std::string_view arg, bool program) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '%') out += "%%";
    else if (c == '$' && !program) out += "$$";
    else out += c;
  }
  out += '"';
  return out;
}

std::string quote_windows_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote gives 2 * 1 + 1 = 3: two for the backslash itself and one to
    // escape the quote.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

// Changes nothing on disk: the result holds the unit text and the steps for apply_service_state.
Result<ServiceDefinition> install_service(const ServiceDefinitionInputs& in) {
  // systemd reads unit files as UTF-8: other bytes would name another program or folder.
  for (const fs::path* p : {&in.program, &in.data_dir, &in.config_dir})
    if (!core::is_valid_utf8(p->native()))
      return unexpected(ServiceError::invalid_input(fmt::format(
          "cannot write the background service: '{}': path contains invalid UTF-8 characters", text_of(*p))));
  std::vector<std::string> argv{text_of(in.program)};
  argv.insert(argv.end(), in.program_args.begin(), in.program_args.end());
  if (in.pass_data_dir) {
    argv.emplace_back("--data-dir");
    argv.push_back(text_of(in.data_dir));
  }
  // The subcommand comes after the program's own leading arguments and --data-dir.
  argv.emplace_back("serve");
  argv.emplace_back("--background");
  ServiceDefinition def;
  def.log_path = in.data_dir / "logs" / "scheduler.log";
  const auto log_text = text_of(def.log_path);
  for (const auto& a : argv)
    if (has_control(a))
      return unexpected(ServiceError::invalid_input(
          fmt::format("cannot write the background service: '{}' holds a control character", core::lossy_utf8(a))));
  // The log path goes into the unit even when the data folder is not among the arguments, so it
  // needs its own check.
  if (has_control(log_text))
    return unexpected(ServiceError::invalid_input(
        fmt::format("cannot write the background service: '{}' holds a control character", log_text)));
  std::string exec;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) exec += ' ';
    exec += quote_systemd_arg(argv[i], i == 0);
  }
  def.file_path = core::scheduler_unit_path(in.config_dir);
  def.location = text_of(def.file_path);
  def.definition = fmt::format(
      "[Unit]\n"
      "Description=Brinvalk scheduler (runs scheduled crawls while Brinvalk is closed)\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart={}\n"
      "Restart=on-failure\n"
      "RestartSec=30\n"
      "StandardOutput=append:{}\n"
      "StandardError=append:{}\n"
      "\n"
      "[Install]\n"
      "WantedBy=default.target\n",
      exec, escape_percent(log_text), escape_percent(log_text));
  const std::string unit(core::kSchedulerUnitName);
  // The order matters: systemd has to reload before it knows the new file, and enable links it for
  // later logins. Restart, unlike start, also makes an already running service take up the changed
  // definition.
  def.install = {step::WriteFile{def.location, def.definition}, systemctl({"daemon-reload"}, false),
                 systemctl({"enable", unit}, false), systemctl({"restart", unit}, false)};
  // The service is disabled and stopped while its unit file still exists. Both systemctl steps may
  // fail, so removing a service that was never installed still succeeds.
  def.remove = {systemctl({"disable", "--now", unit}, true), step::RemoveFile{def.location},
                systemctl({"daemon-reload"}, true)};
  return def;
}

Invocation appimage_invocation(const fs::path& program, std::optional<std::string_view> appimage) {
  if (appimage && !appimage->empty() && appimage->front() == '/') return {fs::path(*appimage), {"--cli"}};
  return {program, {}};
}

fs::path default_data_dir() { return settings::configured_data_dir(); }

// Compares component by component without touching the disk: "/a//b/" equals "/a/b", but "a/b"
// does not, and symlinks and ".." are not resolved.
bool same_dir(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  auto skip_empty = [](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p)
      if (!c.empty() && c != "/") parts.push_back(c.native());
    return std::make_pair(p.is_absolute(), parts);
  };
  return skip_empty(a) == skip_empty(b);
}

fs::path absolute_data_dir(const Service& service) {
  std::error_code ec;
  auto dir = fs::absolute(service.data_dir(), ec);
  return ec ? service.data_dir() : dir;
}

// The path from the settings wins, then a brinvalk-cli next to the running executable, then the
// bare name.
fs::path cli_program_path(const Service& service) {
  {
    std::shared_lock lock(service.settings_mu);
    if (service.settings.cli_path) return *service.settings.cli_path;
  }
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "brinvalk-cli";
    // stat follows links, so a dangling link beside the executable does not count as found.
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0) return beside;
  }
  return "brinvalk-cli";
}

// The settings path wins over an AppImage. Inside one, the command is the image file itself, since
// the executable's own path lies in a mount that ends with the process.
Invocation background_command(const Service& service) {
  {
    // This lock has to end before cli_program_path below takes settings_mu again: a thread may not
    // lock a std::shared_mutex it already holds.
    std::shared_lock lock(service.settings_mu);
    if (service.settings.cli_path) return {*service.settings.cli_path, {}};
  }
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage && appimage[0] == '/') return {fs::path(appimage), {"--cli"}};
  return {cli_program_path(service), {}};
}

Result<ServiceDefinition> service_plan(const Service& service) {
  auto home = core::home_dir();
  if (!home) return unexpected(ServiceError::internal("cannot find the home directory"));
  auto config = core::config_dir();
  auto command = background_command(service);
  ServiceDefinitionInputs in;
  in.program = command.program;
  in.program_args = command.leading_args;
  in.data_dir = absolute_data_dir(service);
  in.config_dir = config ? *config : *home / ".config";
  // The default folder is left out of the command; another one has to be named, or the service
  // would work on the default data.
  in.pass_data_dir = !same_dir(in.data_dir, default_data_dir());
  return install_service(in);
}

Result<BackgroundServiceStatus> service_status(Service& service) {
  auto plan = service_plan(service);
  if (!plan) return unexpected(plan.error());
  BackgroundServiceStatus status;
  status.program = background_command(service).program;
  status.registered_in = plan->location;
  status.log_file = plan->log_path;
  std::error_code ec;
  // Tells only that the unit file exists, not that systemd has enabled it.
  status.installed = fs::exists(plan->file_path, ec);
  auto holder = scheduler::scheduler_lock_holder(service);
  // Taken from the scheduler lock, not from systemctl: a scheduler held in another mode does not
  // count as the background service running.
  status.running = holder && holder->mode == SchedulerMode::Background;
  return status;
}

Result<BackgroundServiceStatus> enable_background_service(Service& service) {
  // Has to come before the command is worked out, so that a program path just changed in the
  // settings file is the one checked and registered.
  settings::reload_if_changed(service);
  auto command = background_command(service);
  std::error_code ec;
  if (!fs::is_regular_file(command.program, ec))
    return unexpected(ServiceError::not_found(fmt::format(
        "brinvalk-cli was not found at {}; reinstall Brinvalk or set its path in the settings", text_of(command.program))));
  auto plan = service_plan(service);
  if (!plan) return unexpected(plan.error());
  // systemd creates the log file for "append:" but not its folder, so the folder must exist before
  // the service starts.
  fs::create_directories(service.data_dir() / "logs", ec);
  if (ec) return unexpected(error::cannot_create(service.data_dir() / "logs", ec));
  if (auto ok = apply_service_state(plan->install); !ok) return unexpected(ok.error());
  return service_status(service);
}

// Does not check that the program exists, so the service can be removed after its program is gone.
Result<BackgroundServiceStatus> disable_background_service(Service& service) {
  auto plan = service_plan(service);
  if (!plan) return unexpected(plan.error());
  if (auto ok = apply_service_state(plan->remove); !ok) return unexpected(ok.error());
  return service_status(service);
}

// Runs the steps in order and stops at the first failure that counts; steps already done are not
// undone.
Status apply_service_state(const std::vector<ServiceStep>& steps) {
  for (const auto& s : steps) {
    if (auto* w = std::get_if<step::WriteFile>(&s)) {
      fs::path path(w->path);
      std::error_code ec;
      if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
      if (ec) return unexpected(error::cannot_create(path.parent_path(), ec));
      // Its failure already reads "cannot write <path>: <error>".
      if (auto ok = settings::write_file_atomic(path, w->contents, false); !ok) return unexpected(ok.error());
    } else if (auto* r = std::get_if<step::RemoveFile>(&s)) {
      // A file that is already gone counts as removed.
      if (::unlink(r->path.c_str()) != 0 && errno != ENOENT)
        return unexpected(ServiceError::internal(
            fmt::format("cannot remove {}: {}", r->path, error::from_errno(errno).message)));
    } else {
      const auto& run = std::get<step::Run>(s);
      auto done = run_program(run.argv);
      // Covers both a program that could not be started and one that ended badly.
      if (run.ignore_failure) continue;
      if (!done) return unexpected(ServiceError::internal(fmt::format("cannot run {}: {}", run.argv[0], done.error())));
      // run_program fills in the exit code or the signal, depending on how the program ended, so
      // both have to be zero.
      if (done->exit_code == 0 && done->signal == 0) continue;
      auto err = std::string(core::trim_unicode_ws(core::lossy_utf8(done->err)));
      return unexpected(ServiceError::internal(fmt::format("`{}` failed ({}){}", joined(run.argv), exit_status_text(*done),
                                                           err.empty() ? "" : ": " + err)));
    }
  }
  return {};
}

}  // namespace brinvalk::service::background
