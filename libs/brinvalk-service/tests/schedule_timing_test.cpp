// When schedules run next, in real zones of the system's tz database.
#include <gtest/gtest.h>

#include "brinvalk/service/schedule_timing.hpp"

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <filesystem>

#include <date/tz.h>

namespace brinvalk::service::schedule {
namespace {

using core::DateTime;
using core::LocalDateTime;

LocalDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
  return {y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
          static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s), 0};
}

const TimeZone& zone(const char* name) {
  const TimeZone* z = find_zone(name);
  EXPECT_NE(z, nullptr) << name;
  return *z;
}

DateTime at(const char* zone_name, LocalDateTime l) { return *resolve_local_time(l, zone(zone_name)); }

std::string shown(const std::optional<DateTime>& t, const char* zone_name) {
  if (!t) return "none";
  auto l = to_local(*t, zone(zone_name));
  return core::format_local(l);
}

core::Schedule with(core::ScheduleSpec spec, DateTime created, std::optional<DateTime> last_run = std::nullopt) {
  core::Schedule s;
  s.id = "s";
  s.spec = std::move(spec);
  s.created_at = created;
  s.last_run = last_run;
  return s;
}

TEST(ScheduleTiming, ResolvesSkippedAndRepeatedLocalTimes) {
  struct Case {
    const char* zone;
    LocalDateTime local;
    const char* utc;  // format_instant, or "none"
  };
  const Case cases[] = {
      // Berlin: 02:00 → 03:00 on 2026-03-29, 03:00 → 02:00 on 2026-10-25.
      {"Europe/Berlin", local(2026, 3, 29, 2, 30), "2026-03-29T01:30:00Z"},  // skipped: an hour later, 03:30 CEST
      {"Europe/Berlin", local(2026, 10, 25, 2, 30), "2026-10-25T00:30:00Z"},  // repeated: the earlier, CEST
      {"Europe/Berlin", local(2026, 6, 1, 12, 0), "2026-06-01T10:00:00Z"},
      // Past 2262, where nanosecond clocks end.
      {"Europe/Berlin", local(3000, 1, 15, 12, 0), "3000-01-15T11:00:00Z"},
      // After the zone file's last listed change (2037), summer time goes on by its rule.
      {"Europe/Berlin", local(2040, 6, 1, 12, 0), "2040-06-01T10:00:00Z"},
      {"Europe/Berlin", local(3000, 6, 1, 12, 0), "3000-06-01T10:00:00Z"},
      {"Europe/Berlin", local(2300, 10, 28, 2, 30), "2300-10-28T00:30:00Z"},  // repeated: the earlier
      {"Australia/Sydney", local(2040, 1, 15, 12, 0), "2040-01-15T01:00:00Z"},
      {"America/New_York", local(2100, 7, 4, 9, 0), "2100-07-04T13:00:00Z"},
      {"UTC", local(9999, 12, 31, 23, 59), "9999-12-31T23:59:00Z"},
      // Lord Howe moves by 30 minutes: 02:00 → 02:30 on 2026-10-04, 02:00 → 01:30 on 2026-04-05.
      {"Australia/Lord_Howe", local(2026, 10, 4, 2, 15), "2026-10-03T16:15:00Z"},  // skipped: an hour later, 03:15 +11
      {"Australia/Lord_Howe", local(2026, 4, 5, 1, 45), "2026-04-04T14:45:00Z"},  // repeated: the earlier, +11
  };
  for (const auto& c : cases) {
    auto r = resolve_local_time(c.local, zone(c.zone));
    ASSERT_TRUE(r) << c.zone << " " << core::format_local(c.local);
    EXPECT_EQ(core::format_instant(*r), c.utc) << c.zone << " " << core::format_local(c.local);
  }
}

TEST(ScheduleTiming, NextRunTable) {
  const char* B = "Europe/Berlin";
  const char* L = "Australia/Lord_Howe";
  struct Case {
    const char* what;
    const char* zone;
    core::Schedule schedule;
    const char* next;  // local time in the zone, or "none"
  };
  const Case cases[] = {
      {"daily, created before its time", B, with(core::DailySpec{"06:00"}, at(B, local(2026, 5, 4, 5, 0))),
       "2026-05-04T06:00:00"},
      {"daily, created exactly at its time", B, with(core::DailySpec{"06:00"}, at(B, local(2026, 5, 4, 6, 0))),
       "2026-05-05T06:00:00"},
      {"daily, last run 3 s after its time", B,
       with(core::DailySpec{"06:00"}, at(B, local(2026, 5, 1, 0, 0)), at(B, local(2026, 5, 4, 6, 0, 3))),
       "2026-05-05T06:00:00"},
      {"daily, time with white space", B, with(core::DailySpec{" 07:05 "}, at(B, local(2026, 5, 4, 5, 0))),
       "2026-05-04T07:05:00"},
      {"daily inside the skipped hour", B, with(core::DailySpec{"02:30"}, at(B, local(2026, 3, 28, 12, 0))),
       "2026-03-29T03:30:00"},
      {"daily inside the repeated hour: the earlier", B,
       with(core::DailySpec{"02:30"}, at(B, local(2026, 10, 24, 12, 0))), "2026-10-25T02:30:00"},
      {"daily run in the first pass of the repeated hour: not again in the second", B,
       with(core::DailySpec{"02:30"}, at(B, local(2026, 10, 24, 12, 0)), at(B, local(2026, 10, 25, 2, 30, 5))),
       "2026-10-26T02:30:00"},
      {"daily at 25:00", B, with(core::DailySpec{"25:00"}, at(B, local(2026, 5, 4, 5, 0))), "none"},
      {"daily without a colon", B, with(core::DailySpec{"0600"}, at(B, local(2026, 5, 4, 5, 0))), "none"},
      {"weekly Monday 09:30 from a Monday 10:00", B,
       with(core::WeeklySpec{core::Weekday::Mon, "09:30"}, at(B, local(2026, 5, 4, 10, 0))), "2026-05-11T09:30:00"},
      {"weekly Monday from a Tuesday: six days on", B,
       with(core::WeeklySpec{core::Weekday::Mon, "09:30"}, at(B, local(2026, 5, 5, 8, 0))), "2026-05-11T09:30:00"},
      {"no daylight saving: the same wall-clock time", "UTC",
       with(core::DailySpec{"02:30"}, at("UTC", local(2026, 3, 29, 0, 0))), "2026-03-29T02:30:00"},
      {"weekly Sunday across the spring change", B,
       with(core::WeeklySpec{core::Weekday::Sun, "02:30"}, at(B, local(2026, 3, 27, 0, 0))), "2026-03-29T03:30:00"},
      {"every 6 hours counts from the start", B,
       with(core::EveryHoursSpec{6}, at(B, local(2026, 5, 1, 0, 0)), at(B, local(2026, 5, 4, 10, 17))),
       "2026-05-04T16:17:00"},
      {"every 0 hours is one hour", B, with(core::EveryHoursSpec{0}, at(B, local(2026, 5, 4, 10, 0))),
       "2026-05-04T11:00:00"},
      {"every 24 hours across the spring change: a day of the clock, not of the wall", B,
       with(core::EveryHoursSpec{24}, at(B, local(2026, 3, 28, 12, 0))), "2026-03-29T13:00:00"},
      {"daily past the end of January", B, with(core::DailySpec{"23:30"}, at(B, local(2026, 1, 31, 23, 45))),
       "2026-02-01T23:30:00"},
      {"daily onto the 29th of February", B, with(core::DailySpec{"06:00"}, at(B, local(2028, 2, 28, 12, 0))),
       "2028-02-29T06:00:00"},
      {"daily past the 28th of February in a common year", B,
       with(core::DailySpec{"06:00"}, at(B, local(2027, 2, 28, 12, 0))), "2027-03-01T06:00:00"},
      {"weekly Sunday across the year's end", B,
       with(core::WeeklySpec{core::Weekday::Sun, "10:00"}, at(B, local(2026, 12, 30, 8, 0))), "2027-01-03T10:00:00"},
      {"once never run, long ago", B, with(core::OnceSpec{local(2025, 1, 1, 8, 0)}, at(B, local(2026, 5, 4, 0, 0))),
       "2025-01-01T08:00:00"},
      {"once in the year 3000", B, with(core::OnceSpec{local(3000, 6, 1, 0, 0)}, at(B, local(2026, 5, 4, 0, 0))),
       "3000-06-01T00:00:00"},
      {"daily inside the skipped hour of 2300", B, with(core::DailySpec{"02:30"}, at(B, local(2300, 3, 24, 12, 0))),
       "2300-03-25T03:30:00"},
      {"daily from a base in 2300", "Asia/Tokyo",
       with(core::DailySpec{"02:30"}, at("Asia/Tokyo", local(2300, 3, 24, 12, 0))), "2300-03-25T02:30:00"},
      {"weekly Monday from a Friday in 2300", B,
       with(core::WeeklySpec{core::Weekday::Mon, "09:30"}, at(B, local(2300, 5, 4, 10, 0))), "2300-05-07T09:30:00"},
      {"once already run", B,
       with(core::OnceSpec{local(2025, 1, 1, 8, 0)}, at(B, local(2024, 5, 4, 0, 0)), at(B, local(2025, 1, 1, 8, 0))),
       "none"},
      {"Lord Howe daily inside the skipped half hour", L,
       with(core::DailySpec{"02:15"}, at(L, local(2026, 10, 3, 12, 0))), "2026-10-04T03:15:00"},
      {"Lord Howe daily inside the repeated half hour", L,
       with(core::DailySpec{"01:45"}, at(L, local(2026, 4, 4, 12, 0))), "2026-04-05T01:45:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(next_run(c.schedule, zone(c.zone)), c.zone), c.next) << c.what;
}

TEST(ScheduleTiming, DueTest) {
  const auto& z = zone("Europe/Berlin");
  auto s = with(core::DailySpec{"06:00"}, at("Europe/Berlin", local(2026, 5, 4, 5, 0)));
  auto next = *next_run(s, z);
  EXPECT_TRUE(scheduler::is_due(s, next, {}, z)) << "a next run equal to now is due";
  EXPECT_FALSE(scheduler::is_due(s, {next.secs - 1, 0}, {}, z));
  EXPECT_FALSE(scheduler::is_due(s, next, {"s"}, z)) << "running";
  s.enabled = false;
  EXPECT_FALSE(scheduler::is_due(s, next, {}, z));
  EXPECT_FALSE(scheduler::is_due(with(core::OnceSpec{local(3000, 6, 1, 0, 0)}, next), next, {}, z))
      << "a run a thousand years ahead is not due now";
  // Three days closed: one run, at the first cycle.
  s.enabled = true;
  EXPECT_TRUE(scheduler::is_due(s, {next.secs + 3 * 86400, 0}, {}, z));
}

TEST(ScheduleTiming, ZoneFollowsTzAsTheCLibraryReadsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo"},
      {":Europe/Berlin", "Europe/Berlin"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/posix/Asia/Tokyo", "Asia/Tokyo"},
      {"", "UTC"},
      {"Nowhere/Zone", "UTC"},
  };
  for (const auto& [tz, name] : cases) {
    const TimeZone* z = zone_for_tz(tz);
    ASSERT_NE(z, nullptr) << tz;
    EXPECT_EQ(z->name(), name) << tz;
  }
  ASSERT_NE(zone_for_tz(nullptr), nullptr);
  // Read at every computation, not once per process.
  const char* before = std::getenv("TZ");
  std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(local_zone().name(), "Asia/Tokyo");
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(local_zone().name(), "Europe/Berlin");
  if (kept) setenv("TZ", kept->c_str(), 1);
  else unsetenv("TZ");
  // The system's zone file, by its own path.
  if (std::filesystem::exists("/etc/localtime") && std::filesystem::is_symlink("/etc/localtime"))
    EXPECT_EQ(zone_for_tz("/etc/localtime")->name(), zone_for_tz(nullptr)->name());
}

// Sets TZ for one test and puts it back.
class TzFor {
 public:
  TzFor() {
    if (const char* before = std::getenv("TZ")) kept_ = before;
  }
  ~TzFor() {
    if (kept_) setenv("TZ", kept_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  const TimeZone& set(const std::string& tz) {
    setenv("TZ", tz.c_str(), 1);
    tzset();
    return local_zone();
  }

 private:
  std::optional<std::string> kept_;
};

// The C library's own clock (localtime_r) is the oracle for every half hour
// of two years, both ways: the local time an instant shows, and the instant a
// local time resolves to (the earlier one in the repeated hour).
void expect_the_c_library_clock(const std::string& tz, const TimeZone& z) {
  int mismatches = 0;
  for (std::int64_t t = 1767225600; t < 1767225600 + 2 * 365 * 86400 && mismatches < 3; t += 1800) {
    std::time_t tt = t;
    std::tm tm{};
    ASSERT_NE(localtime_r(&tt, &tm), nullptr);
    auto l = to_local(DateTime{t, 0}, z);
    LocalDateTime want = local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (!(l == want)) {
      ++mismatches;
      ADD_FAILURE() << tz << " at " << core::format_instant(DateTime{t, 0}) << ": " << core::format_local(l)
                    << ", the C library " << core::format_local(want);
    }
    std::time_t hour_before = t - 3600;
    std::tm before_tm{};
    ASSERT_NE(localtime_r(&hour_before, &before_tm), nullptr);
    const bool repeated = before_tm.tm_hour == tm.tm_hour && before_tm.tm_min == tm.tm_min &&
                          before_tm.tm_mday == tm.tm_mday && before_tm.tm_mon == tm.tm_mon;
    auto back = resolve_local_time(want, z);
    if (!back || back->secs != (repeated ? t - 3600 : t)) {
      ++mismatches;
      ADD_FAILURE() << tz << ": " << core::format_local(want) << " resolves to "
                    << (back ? core::format_instant(*back) : std::string("none")) << ", shown at "
                    << core::format_instant(DateTime{t, 0});
    }
  }
}

// A TZ that names no zone file is a POSIX rule string.
TEST(ScheduleTiming, RuleStringsInTzReadAsTheCLibraryDoes) {
  TzFor tz;
  const char* rules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",      // Central Europe
      "AEST-10AEDT,M10.1.0,M4.1.0/3",    // southern hemisphere: summer across the new year
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "<+0530>-5:30",                    // fixed, with minutes and an angle-bracket name
      "EST5EDT4,M3.2.0/2:00:00,M11.1.0",
      ":WET0WEST,M3.5.0/1,M10.5.0",      // the colon is dropped here too
  };
  for (const char* rule : rules) {
    const TimeZone& z = tz.set(rule);
    ASSERT_NE(z.rule(), nullptr) << rule;
    expect_the_c_library_clock(rule, z);
  }
  // What a user saw: a daily 06:00 ran at 06:00 UTC, 08:00 on a Berlin summer clock.
  tz.set("CET-1CEST,M3.5.0,M10.5.0/3");
  auto s = with(core::DailySpec{"06:00"}, *core::parse_instant("2026-07-01T00:00:00Z"));
  auto next = next_run(s, local_zone());
  ASSERT_TRUE(next);
  EXPECT_EQ(core::format_instant(*next), "2026-07-01T04:00:00Z");
  // Summer time without dates: the US dates, as the C library takes them.
  EXPECT_EQ(zone_for_tz("CET-1CEST")->name(), "CET-1CEST,M3.2.0,M11.1.0");
  // The skipped hour of a rule string moves on by an hour, as with a named zone.
  auto spring = resolve_local_time(local(2026, 3, 29, 2, 30), local_zone());
  ASSERT_TRUE(spring);
  EXPECT_EQ(core::format_instant(*spring), "2026-03-29T01:30:00Z");
}

// A zone file the database does not name (as a copied /etc/localtime is) is
// read by the C library; schedules follow it rather than UTC.
TEST(ScheduleTiming, AZoneFileOutsideTheDatabaseIsTheCLibrarys) {
  auto dir = std::filesystem::temp_directory_path() / ("schedule-zone-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto copy = dir / "berlin";
  std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", copy,
                             std::filesystem::copy_options::overwrite_existing);
  {
    TzFor tz;
    for (const std::string& value : {copy.string(), ":" + copy.string()}) {
      const TimeZone& z = tz.set(value);
      EXPECT_EQ(z.database(), nullptr) << value;
      EXPECT_EQ(z.name(), copy.string()) << value;
      expect_the_c_library_clock(value, z);
    }
    const TimeZone& z = tz.set(copy.string());
    auto spring = resolve_local_time(local(2026, 3, 29, 2, 30), z);
    ASSERT_TRUE(spring);
    EXPECT_EQ(core::format_instant(*spring), "2026-03-29T01:30:00Z") << "the skipped hour moves on by an hour";
    // Only as the process's zone: the same file asked for under another TZ is unknown.
    tz.set("UTC");
    EXPECT_EQ(zone_for_tz(copy.c_str())->name(), "UTC");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brinvalk::service::schedule
