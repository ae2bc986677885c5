#pragma once
// Only one process runs schedules: the one holding the exclusive lock on
// scheduler.lock. scheduler.owner beside it names the holder's mode and
// process id for the others.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::scheduler {

struct SchedulerLockHolder {
  SchedulerMode mode = SchedulerMode::Interactive;
  std::uint32_t pid = 0;
  bool operator==(const SchedulerLockHolder&) const = default;
};

// True when this process may run schedules in this pass (also when the lock
// cannot be used here: a warning is logged and schedules run without it).
bool take_scheduler_lock(Service& service);
// True hands the claim over (releasing a held lock); false takes it back at
// the next pass.
void hand_over_lock(Service& service, bool handed_over);
// The background service sets its mode before its scheduler starts.
void set_scheduler_mode(Service& service, SchedulerMode mode);
// Who holds the lock now; none when nobody does or it cannot be told.
std::optional<SchedulerLockHolder> scheduler_lock_holder(Service& service);

// The mode word and process id in scheduler.owner.
tl::expected<SchedulerLockHolder, std::string> read_scheduler_owner(const std::filesystem::path& data_dir);

}  // namespace brinvalk::service::scheduler
