#include "brinvalk/service/schedule_timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <date/tz.h>

#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/service/schedules.hpp"
#include "brinvalk/service/service.hpp"
#include "posix_zone.hpp"

namespace brinvalk::service::schedule {

namespace {

using std::chrono::seconds;

// Zone math runs on whole seconds in 64 bits: nanosecond time points end in
// 2262, and a schedule may name a later year. The zone tables and rules are
// read in years 1 to 9999; further out, the offset at the nearer end holds.
std::int64_t clamp_to_zone_years(std::int64_t secs) {
  static const std::int64_t first = core::days_from_civil(1, 1, 1) * 86400;
  static const std::int64_t last = core::days_from_civil(9999, 12, 31) * 86400;
  return std::clamp(secs, first, last);
}

std::uint32_t whole_nanos(std::uint32_t nanos) { return std::min<std::uint32_t>(nanos, 999'999'999); }

std::int64_t c_library_offset(std::int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

// The UTC offset in force at an instant, in seconds.
std::int64_t offset_at(std::int64_t secs, const TimeZone& zone) {
  const date::sys_seconds t{seconds(clamp_to_zone_years(secs))};
  if (const auto* rule = zone.rule()) return rule->get_info(t).offset.count();
  if (const auto* later = zone.later_rule(); later && t.time_since_epoch().count() >= zone.later_rule_from())
    return later->get_info(t).offset.count();
  if (const auto* database = zone.database()) return database->get_info(t).offset.count();
  return c_library_offset(t.time_since_epoch().count());
}

template <class Zone>
std::optional<std::int64_t> resolve_once(std::int64_t local, const Zone& zone) {
  // The offset is read where the clamped local time lies and applied to the real one.
  auto info = zone.get_info(date::local_seconds{seconds(clamp_to_zone_years(local))});
  switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      // The first offset is the one in force before a repeated hour: the earlier instant.
      return local - info.first.offset.count();
    default:
      return std::nullopt;
  }
}

// The instants the C library shows as `local`: each offset in force within
// a day either side gives a candidate, kept when it is in force there.
std::optional<std::int64_t> resolve_c_library(std::int64_t l) {
  std::optional<std::int64_t> earliest;
  for (std::int64_t probe : {l - 86400, l, l + 86400}) {
    const auto offset = c_library_offset(probe);
    const auto t = l - offset;
    if (c_library_offset(t) == offset && (!earliest || t < *earliest)) earliest = t;
  }
  return earliest;
}

// `local` counts the seconds of the wall clock as if it were UTC.
std::optional<std::int64_t> resolve_in(std::int64_t local, const TimeZone& zone) {
  if (const auto* rule = zone.rule()) return resolve_once(local, *rule);
  if (const auto* database = zone.database()) {
    // Past the file's last listed change the database keeps one offset for
    // good; the rule that ends the file goes on with the seasons.
    auto r = resolve_once(local, *database);
    if (const auto* later = zone.later_rule(); later && (!r || *r >= zone.later_rule_from()))
      if (auto l = resolve_once(local, *later); l && *l >= zone.later_rule_from()) return l;
    return r;
  }
  return resolve_c_library(local);
}

// Zones live as long as the process, so callers may keep references; a
// process meets only a handful of them.
std::mutex zones_mu;
std::map<const date::time_zone*, std::unique_ptr<TimeZone>> database_zones;
std::map<std::string, std::unique_ptr<TimeZone>, std::less<>> rule_zones;
std::map<std::string, std::unique_ptr<TimeZone>> file_zones;

const TimeZone* interned(const date::time_zone* zone) {
  if (zone == nullptr) return nullptr;
  std::lock_guard lock(zones_mu);
  auto& slot = database_zones[zone];
  if (!slot) slot = std::make_unique<TimeZone>(*zone);
  return slot.get();
}

std::shared_ptr<const Posix::time_zone> parse_rule(const std::string& text) {
  try {
    return std::make_shared<const Posix::time_zone>(text);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// As the C library reads a TZ that names no zone file. A daylight-saving
// name without dates of change takes the US dates, as the library does
// (which changes at another hour of those days, from its posixrules file).
const TimeZone* rule_zone(const std::string& text) {
  std::lock_guard lock(zones_mu);
  if (auto it = rule_zones.find(text); it != rule_zones.end()) return it->second.get();
  std::shared_ptr<const Posix::time_zone> rule;
  if (text.find(',') == std::string::npos) rule = parse_rule(text + ",M3.2.0,M11.1.0");
  if (!rule) rule = parse_rule(text);
  auto& slot = rule_zones[text];
  if (rule) slot = std::make_unique<TimeZone>(std::move(rule));
  return slot.get();
}

const TimeZone* c_library_zone(std::string name) {
  std::lock_guard lock(zones_mu);
  auto& slot = file_zones[name];
  if (!slot) slot = std::make_unique<TimeZone>(TimeZone::c_library(std::move(name)));
  return slot.get();
}

}  // namespace

namespace {

// The rule string that ends a zone file of version 2 or later, between its
// last two line feeds.
std::string zone_file_rule(std::string_view name) {
  auto text = core::read_regular_file(std::filesystem::path("/usr/share/zoneinfo") / std::string(name));
  if (!text || text->size() < 5 || !text->starts_with("TZif") || (*text)[4] < '2' || !text->ends_with('\n'))
    return {};
  auto start = text->rfind('\n', text->size() - 2);
  if (start == std::string::npos) return {};
  return text->substr(start + 1, text->size() - start - 2);
}

}  // namespace

TimeZone::TimeZone(const date::time_zone& database) : database_(&database) {
  auto rule = zone_file_rule(database.name());
  if (rule.empty()) return;
  later_rule_ = parse_rule(rule);
  if (!later_rule_) return;
  // The start of the database's last period: its last listed change.
  const date::sys_seconds far{seconds(clamp_to_zone_years(std::numeric_limits<std::int64_t>::max()))};
  later_rule_from_ = database.get_info(far).begin.time_since_epoch().count();
}

TimeZone::TimeZone(std::shared_ptr<const Posix::time_zone> rule) : rule_(std::move(rule)) {}

TimeZone TimeZone::c_library(std::string name) {
  TimeZone z;
  z.file_ = std::move(name);
  return z;
}

std::string TimeZone::name() const {
  if (rule_) return rule_->name();
  if (database_) return std::string(database_->name());
  return file_;
}

const TimeZone* zone_for_tz(const char* tz) {
  auto utc = [] { return find_zone("UTC"); };
  if (tz == nullptr) {
    try {
      return interned(date::current_zone());
    } catch (const std::exception&) {
      // /etc/localtime copied rather than linked, and no /etc/timezone.
      return c_library_zone("/etc/localtime");
    }
  }
  // The C library's reading of TZ, so that schedule times agree with every
  // other local time the program writes: an optional ':', then a zone name
  // or a file under the zone database, else a POSIX rule string; empty or
  // unreadable means UTC.
  std::string text(tz);
  if (text.starts_with(':')) text.erase(0, 1);
  const std::string written = text;
  if (text.starts_with('/')) {
    // A file of the zone database, maybe through a link such as /etc/localtime.
    std::error_code ec;
    auto real = std::filesystem::canonical(text, ec);
    if (!ec) text = real.string();
    if (text == "/etc/localtime") return zone_for_tz(nullptr);
  }
  std::string_view name(text);
  for (std::string_view root : {"/usr/share/zoneinfo/posix/", "/usr/share/zoneinfo/"})
    if (name.starts_with(root) && name.size() > root.size()) name.remove_prefix(root.size());
  if (name.empty()) return utc();
  if (const TimeZone* z = find_zone(name)) return z;
  if (const TimeZone* z = rule_zone(written)) return z;
  // A zone file outside the database, which the C library reads.
  std::error_code ec;
  if (text.starts_with('/') && std::filesystem::is_regular_file(text, ec))
    if (const char* now = std::getenv("TZ"); now && std::string_view(now) == tz) return c_library_zone(text);
  return utc();
}

// Looked up at every call: a machine whose zone changes moves its schedules
// with it, without a restart.
const TimeZone& local_zone() { return *zone_for_tz(std::getenv("TZ")); }

const TimeZone* find_zone(std::string_view name) {
  try {
    return interned(date::locate_zone(name));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<core::DateTime> resolve_local_time(const core::LocalDateTime& local, const TimeZone& zone) {
  auto wall = core::from_utc_fields(local);
  if (!wall) return std::nullopt;
  auto r = resolve_in(wall->secs, zone);
  if (!r) r = resolve_in(wall->secs + 3600, zone);
  if (!r) return std::nullopt;
  return core::DateTime{*r, whole_nanos(local.nanos)};
}

core::LocalDateTime to_local(core::DateTime instant, const TimeZone& zone) {
  return core::to_utc_fields({instant.secs + offset_at(instant.secs, zone), whole_nanos(instant.nanos)});
}

std::optional<core::DateTime> next_run(const core::Schedule& schedule, const TimeZone& zone) {
  if (auto* once = std::get_if<core::OnceSpec>(&schedule.spec)) {
    if (schedule.last_run) return std::nullopt;
    return resolve_local_time(once->at, zone);
  }
  core::DateTime base = schedule.last_run.value_or(schedule.created_at);
  if (auto* every = std::get_if<core::EveryHoursSpec>(&schedule.spec)) {
    std::int64_t hours = every->hours == 0 ? 1 : every->hours;
    return core::DateTime{base.secs + hours * 3600, base.nanos};
  }
  const std::string& time_text = std::holds_alternative<core::DailySpec>(schedule.spec)
                                     ? std::get<core::DailySpec>(schedule.spec).time
                                     : std::get<core::WeeklySpec>(schedule.spec).time;
  auto time = core::parse_schedule_time(time_text);
  if (!time) return std::nullopt;
  auto* weekly = std::get_if<core::WeeklySpec>(&schedule.spec);
  auto base_local = to_local(base, zone);
  const auto d0 = core::days_from_civil(base_local.year, base_local.month, base_local.day);
  for (std::int64_t k = 0; k < 9; ++k) {
    const auto d = d0 + k;
    if (weekly && core::weekday_from_days(d) != weekly->weekday) continue;
    std::int64_t year;
    unsigned month, day;
    core::civil_from_days(d, year, month, day);
    core::LocalDateTime at;
    at.year = static_cast<std::int32_t>(year);
    at.month = static_cast<std::uint8_t>(month);
    at.day = static_cast<std::uint8_t>(day);
    at.hour = time->hour;
    at.minute = time->minute;
    auto c = resolve_local_time(at, zone);
    if (c && *c > base) return c;
  }
  return std::nullopt;
}

bool base_ahead_of_clock(const core::Schedule& schedule, core::DateTime now) {
  std::int64_t period = 0;
  if (auto* every = std::get_if<core::EveryHoursSpec>(&schedule.spec)) period = std::max<std::int64_t>(every->hours, 1) * 3600;
  else if (std::holds_alternative<core::DailySpec>(schedule.spec)) period = 86400;
  else if (std::holds_alternative<core::WeeklySpec>(schedule.spec)) period = 7 * 86400;
  else return false;  // a once schedule runs at its own moment
  const core::DateTime base = schedule.last_run.value_or(schedule.created_at);
  return base.secs - now.secs > period;
}

}  // namespace brinvalk::service::schedule

namespace brinvalk::service::scheduler {

bool is_due(const core::Schedule& schedule, core::DateTime now, const std::set<std::string>& running,
            const schedule::TimeZone& zone) {
  if (!schedule.enabled) return false;
  auto next = schedule::next_run(schedule, zone);
  if (!next || *next > now) return false;
  return !running.contains(schedule.id);
}

std::vector<std::string> due_schedule_ids(Service& service, core::DateTime now, const schedule::TimeZone& zone) {
  const auto running = running_schedule_ids(service);
  std::vector<std::string> ids;
  std::shared_lock lock(service.settings_mu);
  for (const auto& s : service.settings.schedules)
    if (is_due(s, now, running, zone)) ids.push_back(s.id);
  return ids;
}

}  // namespace brinvalk::service::scheduler
