#pragma once
// A schedule handed to the operating system's own scheduler: the entry
// (cron line, launchd property list, schtasks command) that starts
// `brinvalk-cli run-schedule ID`, with its install and remove commands.
// Building it writes and runs nothing.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/config/schedule.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"
#include "cli/records.hpp"
#include "util/context.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::os_task {

enum class OsPlatform : std::uint8_t { MacOs, Windows, Linux };

struct OsTask {
  OsPlatform platform = OsPlatform::Linux;
  std::string definition;
  std::optional<std::filesystem::path> file_path;
  std::vector<std::string> install_commands;
  std::vector<std::string> remove_commands;
  std::vector<std::string> notes;
};

struct OsTaskContext {
  std::optional<std::filesystem::path> home;
  std::filesystem::path program;
  std::filesystem::path data_dir;
  bool pass_data_dir = false;
};

// The word in single quotes, each quote inside as '\''.
std::string shell_quote(std::string_view text);
// Refuses an id outside [A-Za-z0-9_-]: it lands in file names and commands.
service::Result<OsTask> render_os_task(OsPlatform platform, const core::Schedule& schedule, const OsTaskContext& ctx);
service::Result<OsTask> build_os_task(const service::Service& service, std::string_view id, OsPlatform platform);

// `schedule os-task`: prints the entry, or installs it after asking.
CmdResult show_os_task(const CliContext& ctx, service::Service& service, const OsTaskArgs& args);

}  // namespace brinvalk::cli::os_task

BRINVALK_JSON_ENUM(brinvalk::cli::os_task::OsPlatform, "OsPlatform", "mac_os", "windows", "linux")
BRINVALK_JSON_RECORD(brinvalk::cli::os_task::OsTask)
