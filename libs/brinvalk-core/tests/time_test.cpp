/*
 * Fixes the text forms of instants, local times, dates and weekdays, and the conversion between
 * instants and milliseconds. Formatting tests build their input from calendar fields through the
 * at helper, while parsing tests format what they parsed, so a failure there can come from either
 * half. Error messages are compared word for word.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/time.hpp"

using namespace brinvalk::core;

namespace {
// The fields must form a real date and time, since the result is dereferenced unchecked. The casts
// keep only the low eight bits of each field but the year and the nanoseconds.
DateTime at(int y, int mo, int d, int h, int mi, int s, std::uint32_t nanos = 0) {
  return *from_utc_fields(LocalDateTime{y, std::uint8_t(mo), std::uint8_t(d), std::uint8_t(h), std::uint8_t(mi),
                                        std::uint8_t(s), nanos});
}
}  // namespace

TEST(Time, TextFormsAndFractions) {
  // The fraction has as many groups of three digits as it needs: 7000 ns gives ".000007",
  // 250000000 ns gives ".250" and zero gives none. This form ends in "+00:00", format_instant in
  // "Z".
  EXPECT_EQ(rfc3339_text(at(2024, 2, 29, 7, 5, 3, 7000)), "2024-02-29T07:05:03.000007+00:00");
  EXPECT_EQ(rfc3339_text(at(2024, 2, 29, 7, 5, 3, 250000000)), "2024-02-29T07:05:03.250+00:00");
  EXPECT_EQ(rfc3339_text(at(2024, 2, 29, 7, 5, 3)), "2024-02-29T07:05:03+00:00");
  EXPECT_EQ(format_instant(at(2024, 1, 5, 9, 30, 0, 1)), "2024-01-05T09:30:00.000000001Z");
  EXPECT_EQ(format_instant(at(2024, 1, 5, 9, 30, 0, 1000)), "2024-01-05T09:30:00.000001Z");
  EXPECT_EQ(format_instant(DateTime{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_instant(at(12345, 1, 1, 0, 0, 0)), "+12345-01-01T00:00:00Z");
  // A nanosecond part of 1000000000 or more marks a leap second: 1.5 s on top of 23:59:59 prints
  // as 23:59:60.500, not as the next day.
  EXPECT_EQ(format_instant(DateTime{at(2016, 12, 31, 23, 59, 59).secs, 1500000000}), "2016-12-31T23:59:60.500Z");
}

TEST(Time, MillisecondConversions) {
  // The plain conversion falls back to the epoch for a value out of range, so there 0 and
  // INT64_MAX look the same. The optional one returns nothing for zero, negative and out-of-range
  // values.
  EXPECT_EQ(millis_to_datetime(0), DateTime{});
  EXPECT_FALSE(millis_to_optional_datetime(0));
  EXPECT_EQ(format_instant(millis_to_datetime(-1)), "1969-12-31T23:59:59.999Z");
  EXPECT_FALSE(millis_to_optional_datetime(-1));
  EXPECT_EQ(millis_to_datetime(INT64_MAX), DateTime{});
  EXPECT_FALSE(millis_to_optional_datetime(INT64_MAX));
  EXPECT_EQ(format_instant(millis_to_datetime(1500)), "1970-01-01T00:00:01.500Z");
  EXPECT_EQ(datetime_to_millis(millis_to_datetime(1500)), 1500);
  // The 999999 ns fall short of a millisecond and are dropped, not rounded up.
  EXPECT_EQ(datetime_to_millis(DateTime{1, 999999}), 1000);
  EXPECT_EQ(datetime_to_millis(at(1969, 12, 31, 23, 59, 59)), -1000);
}

TEST(Time, ParsingInstants) {
  struct Case {
    const char* text;
    const char* want;  // instant text or error
  } cases[] = {
      {"2024-01-05 09:30:00 +02:00", "2024-01-05T07:30:00Z"},
      {"2024-01-05T09:30:00Z", "2024-01-05T09:30:00Z"},
      {"2024-01-05t09:30:00.5utc", "2024-01-05T09:30:00.500Z"},
      {"2024-01-05T09:30:00-0130", "2024-01-05T11:00:00Z"},
      {"2024-01-05", "premature end of input"},
      {"2024-01-05T09:30:00", "premature end of input"},
      {"2024-01-05X09:30:00Z", "input contains invalid characters"},
      {"2024-01-05T09:30:00Z x", "trailing input"},
      {"2024-13-05T09:30:00Z", "input is out of range"},
      {"2023-02-29T09:30:00Z", "input is out of range"},
      {"2024-01-05T24:30:00Z", "input is out of range"},
      // An offset is less than a day: +24:00 names no zone.
      {"2024-01-05T09:30:00-23:59", "2024-01-06T09:29:00Z"},
      {"2024-01-05T09:30:00+24:00", "input is out of range"},
      {"2024-01-05T09:30:00-9900", "input is out of range"},
  };
  for (const auto& c : cases) {
    auto r = parse_instant(c.text);
    // Result and error are both strings, so one column can hold either.
    EXPECT_EQ(r ? format_instant(*r) : r.error(), c.want) << c.text;
  }
  // A local time has no zone, so the "Z" that parse_instant requires is left over here.
  EXPECT_EQ(parse_local("2024-01-05T09:30:00Z").error(), "trailing input");
  EXPECT_EQ(format_local(*parse_local("2024-01-05T09:30:00.25")), "2024-01-05T09:30:00.250");
}

TEST(Time, CalendarDates) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"2024-03-07", "2024-03-07"},
      {"2024-02-29", "2024-02-29"},
      {"2023-02-29", "input is out of range"},
      {"2024-02-30", "input is out of range"},
      {"2024-03-07 ", "trailing input"},
      {"2024-03", "premature end of input"},
      {"2024/03/07", "input contains invalid characters"},
  };
  for (const auto& c : cases) {
    auto r = parse_date(c.text);
    EXPECT_EQ(r ? format_date(*r) : r.error(), c.want) << c.text;
  }
}

TEST(Time, Weekdays) {
  EXPECT_EQ(*parse_weekday("friday"), Weekday::Fri);
  EXPECT_EQ(*parse_weekday("SUN"), Weekday::Sun);
  EXPECT_EQ(parse_weekday("Mo").error(), "short or long weekday names expected");
  EXPECT_EQ(weekday_word(Weekday::Fri), "Fri");
  // Day 0 is 1970-01-01, a Thursday.
  EXPECT_EQ(weekday_from_days(0), Weekday::Thu);
}
