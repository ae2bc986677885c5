#pragma once
// The background service: brinvalk-cli serve --background as a systemd user
// unit. The unit and its install and remove steps are computed first
// (install_service, which writes and runs nothing), then performed in order
// by apply_service_state, which stops at the first failing step.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::background {

struct ServiceDefinitionInputs {
  std::filesystem::path program;
  std::vector<std::string> program_args;  // before the service's own: empty, or "--cli" for an AppImage
  std::filesystem::path data_dir;
  std::filesystem::path config_dir;
  bool pass_data_dir = false;  // the data directory is not the default one
};

namespace step {
struct WriteFile {
  std::string path;
  std::string contents;
  bool operator==(const WriteFile&) const = default;
};
struct RemoveFile {  // a missing file is no failure
  std::string path;
  bool operator==(const RemoveFile&) const = default;
};
struct Run {  // argv[0] found on PATH; stdin closed, output captured
  std::vector<std::string> argv;
  bool ignore_failure = false;
  bool operator==(const Run&) const = default;
};
}  // namespace step
using ServiceStep = std::variant<step::WriteFile, step::RemoveFile, step::Run>;

struct ServiceDefinition {
  std::string definition;  // the unit file's text
  std::string location;    // the unit file's path as text
  std::vector<ServiceStep> install;
  std::vector<ServiceStep> remove;
  std::filesystem::path log_path;  // <data dir>/logs/scheduler.log
  std::filesystem::path file_path;
};

// Every word quoted: backslashes doubled, quotes escaped, "%" doubled (a
// specifier otherwise) and, in arguments, "$" doubled (a variable
// otherwise; systemd does not expand the program's own path).
std::string quote_systemd_arg(std::string_view arg, bool program = false);
// The Windows command-line convention (CommandLineToArgvW): bare unless
// empty or holding a space, tab or quote; backslashes are doubled only
// before a quote or the closing quote.
std::string quote_windows_arg(std::string_view arg);
// Refuses a path holding a control character: a line break would add lines
// to the unit.
Result<ServiceDefinition> install_service(const ServiceDefinitionInputs& inputs);

struct Invocation {
  std::filesystem::path program;
  std::vector<std::string> leading_args;
};
// An absolute APPIMAGE is started with "--cli"; otherwise the program itself.
Invocation appimage_invocation(const std::filesystem::path& program, std::optional<std::string_view> appimage);
// The pointer file's directory, else <user data dir>/Brinvalk; not the variable.
std::filesystem::path default_data_dir();
// Equal as texts, or component by component as paths.
bool same_dir(const std::filesystem::path& a, const std::filesystem::path& b);
// The service's data directory against the current directory: an entry the
// system scheduler starts runs from elsewhere (cron and systemd from $HOME).
std::filesystem::path absolute_data_dir(const Service& service);

// The settings' cli_path, else brinvalk-cli beside this executable, else the bare name.
std::filesystem::path cli_program_path(const Service& service);
// cli_path when set; else an absolute APPIMAGE with "--cli"; else cli_program_path.
Invocation background_command(const Service& service);
Result<ServiceDefinition> service_plan(const Service& service);

struct BackgroundServiceStatus {
  std::filesystem::path program;
  std::string registered_in;
  std::filesystem::path log_file;
  bool installed = false;
  bool running = false;  // the scheduler lock's holder is a background process
};
Result<BackgroundServiceStatus> service_status(Service& service);
Result<BackgroundServiceStatus> enable_background_service(Service& service);
Result<BackgroundServiceStatus> disable_background_service(Service& service);

Status apply_service_state(const std::vector<ServiceStep>& steps);

// A child program run to its end: no shell, stdin closed.
struct ProgramOutcome {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
};
// The error is the start failure's text.
tl::expected<ProgramOutcome, std::string> run_program(const std::vector<std::string>& argv);
// "exit status: N", or the signal's number and name.
std::string exit_status_text(const ProgramOutcome& outcome);

}  // namespace brinvalk::service::background
