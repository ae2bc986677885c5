#pragma once
// What the updater is doing and when it last looked, as the settings screen
// and the update check say it.
#include <chrono>
#include <optional>
#include <string>

#include "brinvalk/updater/updater.hpp"

namespace brinvalk::desktop::app {

// The status's sentence; no updater reads as updates being unavailable. A
// failure reason this program does not know is shown as it came.
std::string update_state_text(const std::optional<updater::UpdateSnapshot>& snapshot);
// "Never", or the time in the local zone as "2026-01-01 00:30".
std::string last_check_text(const std::optional<std::chrono::sys_seconds>& checked);

}  // namespace brinvalk::desktop::app
