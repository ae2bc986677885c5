#pragma once
// When a schedule runs next and whether it is due. Wall-clock times (daily,
// weekly, once) are read in a time zone of the system's database, normally
// the machine's own; every_hours counts from the last start.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/schedule.hpp"
#include "brinvalk/core/time.hpp"

namespace date {
class time_zone;
}
namespace Posix {
class time_zone;
}

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::schedule {

// A zone of the system's database, or the one a POSIX rule string in TZ
// describes ("CET-1CEST,M3.5.0,M10.5.0/3"), which the C library reads too.
class TimeZone {
 public:
  explicit TimeZone(const date::time_zone& database);
  explicit TimeZone(std::shared_ptr<const Posix::time_zone> rule);
  // The C library's own local time, for a zone file the database cannot
  // name (a copied /etc/localtime, a TZ naming a file elsewhere): right only
  // as the process's zone, while TZ stays as it is.
  static TimeZone c_library(std::string name);
  // The database name, the rule as written back, or the file.
  std::string name() const;
  const date::time_zone* database() const { return database_; }
  const Posix::time_zone* rule() const { return rule_.get(); }
  // A database zone's rule for the years after its zone file's last listed
  // change (the rule string that ends the file), which the database leaves
  // out; null when the file has none.
  const Posix::time_zone* later_rule() const { return later_rule_.get(); }
  // Where that rule takes over, in seconds since 1970.
  std::int64_t later_rule_from() const { return later_rule_from_; }

 private:
  TimeZone() = default;
  const date::time_zone* database_ = nullptr;
  std::shared_ptr<const Posix::time_zone> rule_;
  std::shared_ptr<const Posix::time_zone> later_rule_;
  std::int64_t later_rule_from_ = 0;
  std::string file_;
};

// The machine's zone as the process sees it now: TZ when set, else the
// system's (UTC when it cannot be told).
const TimeZone& local_zone();
// The zone a value of TZ names; null `tz` (TZ unset) gives the system's zone.
const TimeZone* zone_for_tz(const char* tz);
// A zone by its database name ("Europe/Berlin"); none when unknown.
const TimeZone* find_zone(std::string_view name);

// The instant a local date and time names: the earlier one of a repeated
// hour, an hour later for a skipped one; none when that is skipped too.
std::optional<core::DateTime> resolve_local_time(const core::LocalDateTime& local, const TimeZone& zone);
// The UTC instant in the zone's local time.
core::LocalDateTime to_local(core::DateTime instant, const TimeZone& zone);

// Ignores `enabled` and the current time; none for an unreadable time of day.
std::optional<core::DateTime> next_run(const core::Schedule& schedule, const TimeZone& zone);

// A repeating schedule counts from its last start (or its creation) more
// than one of its periods ahead of `now`: the clock was set back since, and
// without a new base the schedule would wait out all that time.
bool base_ahead_of_clock(const core::Schedule& schedule, core::DateTime now);

}  // namespace brinvalk::service::schedule

namespace brinvalk::service::scheduler {

bool is_due(const core::Schedule& schedule, core::DateTime now, const std::set<std::string>& running,
            const schedule::TimeZone& zone);
// The due schedules' ids in stored order.
std::vector<std::string> due_schedule_ids(Service& service, core::DateTime now, const schedule::TimeZone& zone);

}  // namespace brinvalk::service::scheduler
