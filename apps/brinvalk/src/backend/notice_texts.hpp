#pragma once
// Backend texts the screens show as they are, in the interface language.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/service/hook_failures.hpp"

namespace brinvalk::backend {

// A plugin hook that failed during the last run.
std::string failed_hook_notice(const service::FailedHook& failed);
// The first address of a job, with the number of the others.
std::string site_with_others(const std::vector<std::string>& urls);
// Why a job that completed without saving, keeping or skipping a file (the
// site never answered) is a failed download: its first failure.
std::optional<std::string> nothing_saved_reason(const core::MirrorJob& job);

}  // namespace brinvalk::backend
