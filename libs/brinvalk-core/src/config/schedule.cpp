/*
 * Checks the timing of a schedule and describes schedules, their actions and their results to the
 * JSON layer. parse_schedule_time reads a clock time with two calls to take_number, which consumes
 * digits from the front of the view, and validate_schedule_spec relies on it for daily and weekly
 * specs. The JSON descriptions only map keys to members and do not call the validator, so a spec
 * that comes from JSON has to be validated separately.
 */
#include "brinvalk/core/config/schedule.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

namespace {

// One or two digits up to `max`.
bool take_number(std::string_view& s, unsigned max, std::uint8_t& out) {
  unsigned v = 0;
  std::size_t n = 0;
  while (n < s.size() && n < 2 && s[n] >= '0' && s[n] <= '9') v = v * 10 + unsigned(s[n++] - '0');
  // A failed call leaves both s and out untouched. The loop stops after two digits, so v is at
  // most 99 and fits the byte it is cast to.
  if (n == 0 || v > max) return false;
  out = static_cast<std::uint8_t>(v);
  s.remove_prefix(n);
  return true;
}

}  // namespace

// One-digit parts are accepted, so " 7:5 " gives hour 7 and minute 5. "24:00" fails on the hour,
// and "7:300" fails because the minute takes "30" and leaves a "0" behind.
std::optional<TimeOfDay> parse_schedule_time(std::string_view text) {
  std::string_view s = trim_unicode_ws(text);
  TimeOfDay t;
  // The test for an empty view must come before front(), which is undefined on an empty view; the
  // text "12" ends here.
  if (!take_number(s, 23, t.hour) || s.empty() || s.front() != ':') return std::nullopt;
  s.remove_prefix(1);
  if (!take_number(s, 59, t.minute) || !s.empty()) return std::nullopt;
  return t;
}

// Returns an error text on failure. For a weekly spec only the time is checked, not the weekday,
// and a OnceSpec matches none of the branches and passes.
tl::expected<void, std::string> validate_schedule_spec(const ScheduleSpec& spec) {
  auto check_time = [](const std::string& time) -> tl::expected<void, std::string> {
    if (parse_schedule_time(time)) return {};
    return tl::unexpected("invalid time '" + time + "', expected HH:MM");
  };
  if (auto* d = std::get_if<DailySpec>(&spec)) return check_time(d->time);
  if (auto* w = std::get_if<WeeklySpec>(&spec)) return check_time(w->time);
  // get_if returns null for the other alternatives, so h is tested before its hours are read. Both
  // limits are allowed: 1 and 8784 pass, 0 and 8785 do not.
  if (auto* h = std::get_if<EveryHoursSpec>(&spec); h && (h->hours < 1 || h->hours > 8784))
    return tl::unexpected(std::string("hours must be between 1 and 8784"));
  return {};
}

}  // namespace brinvalk::core

using namespace brinvalk::core;
using json::field;

// The time is mapped as the text that was given; parse_schedule_time is what decides whether it is
// a real time.
BRINVALK_JSON_DESCRIBE(DailySpec) {
  return json::record<DailySpec>("Daily", {field<&DailySpec::time>("time")}, "struct variant ScheduleSpec::Daily");
}

BRINVALK_JSON_DESCRIBE(WeeklySpec) {
  return json::record<WeeklySpec>("Weekly", {field<&WeeklySpec::weekday>("weekday"), field<&WeeklySpec::time>("time")},
                                  "struct variant ScheduleSpec::Weekly");
}

BRINVALK_JSON_DESCRIBE(EveryHoursSpec) {
  return json::record<EveryHoursSpec>("EveryHours", {field<&EveryHoursSpec::hours>("hours")},
                                      "struct variant ScheduleSpec::EveryHours");
}

BRINVALK_JSON_DESCRIBE(OnceSpec) {
  return json::record<OnceSpec>("Once", {field<&OnceSpec::at>("at")}, "struct variant ScheduleSpec::Once");
}

// config is optional, so mask_secrets(Schedule&) tests it before looking inside.
BRINVALK_JSON_DESCRIBE(CrawlAction) {
  using T = CrawlAction;
  return json::record<T>("Crawl", {field<&T::profile>("profile"), field<&T::config>("config"), field<&T::name>("name")},
                         "struct variant ScheduleAction::Crawl");
}

// Only changes is marked with_default(), so a stored result without that key can still be read.
BRINVALK_JSON_DESCRIBE(ScheduleResult) {
  using T = ScheduleResult;
  return json::record<T>("ScheduleResult", {
                                               field<&T::started_at>("started_at"),
                                               field<&T::finished_at>("finished_at"),
                                               field<&T::ok>("ok"),
                                               field<&T::message>("message"),
                                               field<&T::crawl_id>("crawl_id"),
                                               field<&T::mirror_job>("mirror_job"),
                                               field<&T::outputs>("outputs"),
                                               field<&T::changes>("changes").with_default(),
                                           });
}

// Both column keys may be left out, while file and name carry no default mark.
BRINVALK_JSON_DESCRIBE(ScheduleImport) {
  using T = ScheduleImport;
  return json::record<T>("ScheduleImport", {
                                               field<&T::file>("file"),
                                               field<&T::name>("name"),
                                               field<&T::url_column>("url_column").as_usize().with_default(),
                                               field<&T::priority_column>("priority_column").as_usize().with_default(),
                                           });
}

// Only id, name, spec and action lack a default mark, so these four keys are enough for a schedule
// written by hand.
BRINVALK_JSON_DESCRIBE(Schedule) {
  using T = Schedule;
  return json::record<T>("Schedule",
                         {
                             field<&T::id>("id"),
                             field<&T::name>("name"),
                             field<&T::spec>("spec"),
                             field<&T::action>("action"),
                             field<&T::exports>("exports").lenient_list().with_default(),
                             field<&T::imports>("imports").with_default(),
                             field<&T::enabled>("enabled").with_default(),
                             // Missing: now, so a schedule written by hand starts its timing when first read.
                             field<&T::created_at>("created_at").with_default([](void* s) {
                               // The callback receives the object as void*, so the cast must name
                               // the very type this table describes.
                               static_cast<Schedule*>(s)->created_at = DateTime::now();
                             }),
                             field<&T::last_run>("last_run").with_default(),
                             field<&T::last_result>("last_result").with_default(),
                             field<&T::baseline_crawl>("baseline_crawl").with_default(),
                             field<&T::alert_webhook>("alert_webhook").with_default(),
                         });
}
