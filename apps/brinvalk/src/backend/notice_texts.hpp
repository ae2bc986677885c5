#pragma once
// Backend texts the screens show as they are, in the interface language.
#include <cstddef>
#include <string>
#include <vector>

#include "brinvalk/service/hook_failures.hpp"

namespace brinvalk::backend {

// A plugin hook that failed during the last run.
std::string failed_hook_notice(const service::FailedHook& failed);
// The first address of a job, with the number of the others.
std::string site_with_others(const std::vector<std::string>& urls);

}  // namespace brinvalk::backend
