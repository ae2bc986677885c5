#pragma once
// A schedule's run holds an exclusive flock on its own lock file, so two
// processes never run one schedule at once, and a "running" record whose
// lock nobody holds is known to be left by a process that ended.
#include <string_view>

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::scheduler {

// False when another process (or another service of this one) holds it.
bool take_run_lock(Service& service, std::string_view id);
void release_run_lock(Service& service, std::string_view id);
// True when nobody holds the schedule's run lock now.
bool run_lock_free(const Service& service, std::string_view id);

}  // namespace brinvalk::service::scheduler
