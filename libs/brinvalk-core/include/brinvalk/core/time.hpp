#pragma once
// Points in time. `DateTime` is a UTC instant with nanoseconds over a range of
// several hundred thousand years; `LocalDateTime` is a calendar date and time
// without a zone. Text forms:
//   format_instant   2024-02-29T07:05:03.250Z        (records)
//   rfc3339_text     2024-02-29T07:05:03.250+00:00   (crawl file meta)
//   format_local     2024-02-29T07:05:03             (schedule times)
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace brinvalk::core {

struct DateTime {
  std::int64_t secs = 0;    // seconds since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;  // up to 1,999,999,999 during a leap second

  static DateTime now();
  auto operator<=>(const DateTime&) const = default;
};

struct LocalDateTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const LocalDateTime&) const = default;
};

// A calendar day without a time, written "%Y-%m-%d" (2024-03-07).
struct CalendarDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1, day = 1;
  auto operator<=>(const CalendarDate&) const = default;
};

enum class Weekday : std::uint8_t { Mon, Tue, Wed, Thu, Fri, Sat, Sun };

// Years the conversions accept (as the calendar types of the stored files).
inline constexpr std::int32_t kMinYear = -262143;
inline constexpr std::int32_t kMaxYear = 262142;

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
void civil_from_days(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d);
Weekday weekday_from_days(std::int64_t days);

LocalDateTime to_utc_fields(const DateTime& t);
// Reads the fields as UTC; none when the date does not exist or is out of range.
std::optional<DateTime> from_utc_fields(const LocalDateTime& t);

std::string format_instant(const DateTime& t);
std::string rfc3339_text(const DateTime& t);
std::string format_local(const LocalDateTime& t);

// RFC 3339 date-time: "T", "t" or a space between date and time; a zone "Z",
// "z", "UTC" (any case) or a numeric offset. Errors are the date parser's
// texts ("premature end of input", "trailing input", …).
tl::expected<DateTime, std::string> parse_instant(std::string_view text);
// Date "T" time, nothing after it.
tl::expected<LocalDateTime, std::string> parse_local(std::string_view text);

std::string format_date(const CalendarDate& d);
// "%Y-%m-%d" and nothing after it; a day the month lacks is "input is out of range".
tl::expected<CalendarDate, std::string> parse_date(std::string_view text);

std::string_view weekday_word(Weekday d);  // "Mon" … "Sun"
// Three-letter or full English name, any case; else "short or long weekday names expected".
tl::expected<Weekday, std::string> parse_weekday(std::string_view text);

// Milliseconds since the epoch, as the crawl file stores times.
std::int64_t datetime_to_millis(const DateTime& t);
// Always a time: out-of-range values give the epoch.
DateTime millis_to_datetime(std::int64_t ms);
// None for 0, negative and out-of-range values.
std::optional<DateTime> millis_to_optional_datetime(std::int64_t ms);

}  // namespace brinvalk::core
