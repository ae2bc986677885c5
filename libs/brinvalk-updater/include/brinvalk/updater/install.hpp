#pragma once
// Putting a verified build in place of the program file, restarting the
// background scheduler's user unit, and starting the new build.
#include <filesystem>
#include <optional>
#include <string_view>

namespace brinvalk::updater {

// The unit the background service installer writes
// (core::scheduler_unit_path of core::config_dir); none without a home.
std::optional<std::filesystem::path> scheduler_unit_path();

// `systemctl --user restart brinvalk-scheduler.service` when the unit file is
// a regular file (links followed); waits for it, ignores how it ends.
void restart_scheduler_if_installed();

// Starts the file with no arguments, with this process's environment, folder
// and streams; does not wait. False when it could not be started.
bool spawn_program(const std::filesystem::path& path);

}  // namespace brinvalk::updater
