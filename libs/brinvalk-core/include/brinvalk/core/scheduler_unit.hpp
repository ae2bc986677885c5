#pragma once
// The systemd user unit of the background scheduler: the installer writes
// it, the updater restarts it.
#include <filesystem>
#include <optional>
#include <string_view>

#include "brinvalk/core/user_data_dir.hpp"

namespace brinvalk::core {

inline constexpr std::string_view kSchedulerUnitName = "brinvalk-scheduler.service";

// $XDG_CONFIG_HOME when absolute, else <home>/.config; none without a home.
std::optional<std::filesystem::path> config_dir();
// <config dir>/systemd/user/brinvalk-scheduler.service.
std::filesystem::path scheduler_unit_path(const std::filesystem::path& config_dir);

}  // namespace brinvalk::core
