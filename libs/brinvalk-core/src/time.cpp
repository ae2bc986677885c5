/*
 * Converts between instants, calendar fields and text, using its own calendar arithmetic. Parsing
 * runs through Scan, which consumes the text from the front and keeps an error message; the public
 * parsers then check what Scan leaves open, such as the length of the month, the year range and
 * trailing text. Instants are seconds and nanoseconds since 1970 in UTC, and day numbers link them
 * to year, month and day. A leap second travels as second 59 with nanos of 1000000000 or more,
 * from the scanner through to the formatter.
 */
#include "brinvalk/core/time.hpp"

#include <cstdio>
#include <ctime>

namespace brinvalk::core {
namespace {

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

// Rounds towards minus infinity, where C++ division rounds towards zero. With it, second -1 falls
// on day -1 rather than day 0. `b` must not be zero.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

const std::int64_t kMinDays = days_from_civil(kMinYear, 1, 1);
const std::int64_t kMaxDays = days_from_civil(kMaxYear, 12, 31);

bool days_in_range(std::int64_t days) { return days >= kMinDays && days <= kMaxDays; }

// The month must already be within 1 to 12, as it indexes the table.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return dm[m - 1];
}

void append_2(std::string& out, unsigned v) {
  out += char('0' + v / 10);
  out += char('0' + v % 10);
}

void append_fields(std::string& out, const LocalDateTime& t) {
  if (t.year >= 0 && t.year <= 9999) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", t.year);
    out += buf;
  } else {
    char buf[16];
    // The width of 5 includes the sign: -5 prints as "-0005" and 12345 as "+12345". Scan::year
    // needs that sign to read more than four digits.
    std::snprintf(buf, sizeof buf, "%+05d", t.year);
    out += buf;
  }
  out += '-';
  append_2(out, t.month);
  out += '-';
  append_2(out, t.day);
  out += 'T';
  std::uint32_t nanos = t.nanos;
  unsigned second = t.second;
  // Undoes the leap second form: second 59 with 1500000000 nanos prints as "60.500".
  if (nanos >= 1000000000) {
    nanos -= 1000000000;
    second += 1;
  }
  append_2(out, t.hour);
  out += ':';
  append_2(out, t.minute);
  out += ':';
  append_2(out, second);
  if (nanos == 0) return;
  char buf[16];
  // Uses the shortest of 3, 6 or 9 digits that loses nothing: 500000000 gives ".500" and 1000
  // gives ".000001".
  if (nanos % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
  else if (nanos % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
  else std::snprintf(buf, sizeof buf, ".%09u", nanos);
  out += buf;
}

// The scanner of the date parser: digits with a minimum and maximum width.
struct Scan {
  std::string_view s;
  const char* err = nullptr;

  // Reads up to `max` digits and stops early at another character once `min` are read. The text
  // advances only on success; on failure the reason is in `err`.
  bool number(std::size_t min, std::size_t max, std::int64_t& v) {
    if (s.size() < min) return fail(kTooShort);
    v = 0;
    std::size_t i = 0;
    for (; i < max && i < s.size(); ++i) {
      char c = s[i];
      if (c < '0' || c > '9') {
        if (i < min) return fail(kInvalid);
        break;
      }
      // Leaves room for one more digit, so the next line cannot overflow however long a signed
      // year is.
      if (v > (INT64_MAX - 9) / 10) return fail(kOutOfRange);
      v = v * 10 + (c - '0');
    }
    s.remove_prefix(i);
    return true;
  }
  bool literal(char c) {
    if (s.empty()) return fail(kTooShort);
    if (s[0] != c) return fail(kInvalid);
    s.remove_prefix(1);
    return true;
  }
  void spaces() {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r' || s[0] == '\f' || s[0] == '\v'))
      s.remove_prefix(1);
  }
  bool fail(const char* e) {
    err = e;
    return false;
  }
  // Without a sign the year takes at most four digits, so "12024-01-01" reads 1202 and then fails
  // on the "4" where "-" is due; "+12024-01-01" passes.
  bool year(std::int64_t& y) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      bool neg = s[0] == '-';
      s.remove_prefix(1);
      if (!number(1, SIZE_MAX, y)) return false;
      if (neg) y = -y;
    } else if (!number(1, 4, y)) {
      return false;
    }
    if (y < INT32_MIN || y > INT32_MAX) return fail(kOutOfRange);
    return true;
  }
  // Checks the day only against 31, so February 30 gets through here; callers must follow up with
  // valid_day. Spaces are allowed before each dash but not after it.
  bool date(LocalDateTime& t) {
    std::int64_t y, m, d;
    if (!year(y)) return false;
    spaces();
    if (!literal('-') || !number(1, 2, m)) return false;
    if (m < 1 || m > 12) return fail(kOutOfRange);
    spaces();
    if (!literal('-') || !number(1, 2, d)) return false;
    if (d < 1 || d > 31) return fail(kOutOfRange);
    t.year = static_cast<std::int32_t>(y);
    t.month = static_cast<std::uint8_t>(m);
    t.day = static_cast<std::uint8_t>(d);
    return true;
  }
  bool time(LocalDateTime& t) {
    std::int64_t h, mi, se;
    if (!number(1, 2, h)) return false;
    if (h > 23) return fail(kOutOfRange);
    spaces();
    if (!literal(':') || !number(1, 2, mi)) return false;
    if (mi > 59) return fail(kOutOfRange);
    spaces();
    if (!literal(':') || !number(1, 2, se)) return false;
    // Second 60 is accepted at any hour and minute, without checking that a leap second took place
    // then.
    if (se > 60) return fail(kOutOfRange);
    std::int64_t nanos = 0;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t before = s.size();
      if (!number(1, 9, nanos)) return false;
      static constexpr std::int64_t scale[] = {0, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
      // Indexed by the number of digits read, 1 to 9: ".5" reads 5 and one digit, giving 5 *
      // 100000000 nanos. Further digits are dropped, not rounded.
      nanos *= scale[before - s.size()];
      while (!s.empty() && s[0] >= '0' && s[0] <= '9') s.remove_prefix(1);
    }
    spaces();
    if (se == 60) {
      se = 59;
      // At most 1999999999, which still fits the 32-bit field.
      nanos += 1000000000;
    }
    t.hour = static_cast<std::uint8_t>(h);
    t.minute = static_cast<std::uint8_t>(mi);
    t.second = static_cast<std::uint8_t>(se);
    t.nanos = static_cast<std::uint32_t>(nanos);
    return true;
  }
};

// The month must have been checked first.
bool valid_day(const LocalDateTime& t) { return t.day <= days_in_month(t.year, t.month); }

}  // namespace

// Counts days from 1970-01-01, which is 0. Years are taken to begin in March, so a leap day comes
// last and does not shift the months before it; January and February belong to the year before.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of that March-based year: March 1 gives 0 and January 1 gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the day number of 1970-01-01: year 1969 gives era 4
  // and day 135080 within it, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, with the same March-based year.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a 4, 100 or 400 year cycle
  // does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March, so 10 and 11 are January and February, for which the next line moves the
  // year on by one.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

Weekday weekday_from_days(std::int64_t days) {
  // 1970-01-01 was a Thursday
  std::int64_t w = (days % 7 + 7 + 3) % 7;
  return static_cast<Weekday>(w);
}

DateTime DateTime::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

LocalDateTime to_utc_fields(const DateTime& t) {
  std::int64_t days = floor_div(t.secs, 86400);
  // Stays within 0 to 86399 even before 1970: second -1 is day -1 and 86399, so
  // 1969-12-31T23:59:59.
  std::int64_t sod = t.secs - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  LocalDateTime f;
  f.year = static_cast<std::int32_t>(y);
  f.month = static_cast<std::uint8_t>(m);
  f.day = static_cast<std::uint8_t>(d);
  f.hour = static_cast<std::uint8_t>(sod / 3600);
  f.minute = static_cast<std::uint8_t>(sod / 60 % 60);
  f.second = static_cast<std::uint8_t>(sod % 60);
  f.nanos = t.nanos;
  return f;
}

// The month is tested before valid_day, which indexes a table with it. Hour, minute, second and
// nanos are not checked; the caller must supply them in range.
std::optional<DateTime> from_utc_fields(const LocalDateTime& t) {
  if (t.year < kMinYear || t.year > kMaxYear || t.month < 1 || t.month > 12 || t.day < 1 || !valid_day(t))
    return std::nullopt;
  std::int64_t days = days_from_civil(t.year, t.month, t.day);
  return DateTime{days * 86400 + t.hour * 3600 + t.minute * 60 + t.second, t.nanos};
}

std::string format_instant(const DateTime& t) {
  std::string out;
  append_fields(out, to_utc_fields(t));
  out += 'Z';
  return out;
}

std::string rfc3339_text(const DateTime& t) {
  std::string out;
  append_fields(out, to_utc_fields(t));
  out += "+00:00";
  return out;
}

std::string format_local(const LocalDateTime& t) {
  std::string out;
  append_fields(out, t);
  return out;
}

// Requires an offset, "Z" or "UTC", and returns the instant in UTC: "2024-03-01T00:30:00+01:00"
// becomes 2024-02-29T23:30:00Z.
tl::expected<DateTime, std::string> parse_instant(std::string_view text) {
  Scan sc{text};
  LocalDateTime f;
  if (!sc.date(f)) return tl::unexpected(std::string(sc.err));
  // Spaces are not skipped before this point, since a single space may itself stand for the "T".
  if (sc.s.empty()) return tl::unexpected(std::string(kTooShort));
  if (sc.s[0] != 'T' && sc.s[0] != 't' && sc.s[0] != ' ') return tl::unexpected(std::string(kInvalid));
  sc.s.remove_prefix(1);
  if (!sc.time(f)) return tl::unexpected(std::string(sc.err));
  sc.spaces();
  std::int64_t offset = 0;
  // A reference, so that what is consumed here is also gone for sc.spaces() below.
  auto& s = sc.s;
  if (s.size() >= 3 && (s[0] | 0x20) == 'u' && (s[1] | 0x20) == 't' && (s[2] | 0x20) == 'c') {
    s.remove_prefix(3);
  } else if (!s.empty() && (s[0] == 'Z' || s[0] == 'z')) {
    s.remove_prefix(1);
  } else {
    if (s.empty()) return tl::unexpected(std::string(kTooShort));
    int sign;
    if (s[0] == '+') sign = 1;
    else if (s[0] == '-') sign = -1;
    else return tl::unexpected(std::string(kInvalid));
    s.remove_prefix(1);
    // Hours and minutes need exactly two digits each, but the colon is optional: "+0130" and
    // "+01:30" are equal, and "+01" is too short.
    auto two = [&](std::int64_t& v) -> const char* {
      if (s.size() < 2) return kTooShort;
      if (s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return kInvalid;
      v = (s[0] - '0') * 10 + (s[1] - '0');
      s.remove_prefix(2);
      return nullptr;
    };
    std::int64_t hh, mm;
    if (auto e = two(hh)) return tl::unexpected(std::string(e));
    while (!s.empty() && (s[0] == ':' || s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
    if (auto e = two(mm)) return tl::unexpected(std::string(e));
    // An offset is less than a day either way.
    if (hh > 23 || mm > 59) return tl::unexpected(std::string(kOutOfRange));
    offset = sign * (hh * 3600 + mm * 60);
  }
  sc.spaces();
  if (!s.empty()) return tl::unexpected(std::string(kTooLong));
  if (!valid_day(f)) return tl::unexpected(std::string(kOutOfRange));
  auto utc = from_utc_fields(f);
  if (!utc) return tl::unexpected(std::string(kOutOfRange));
  utc->secs -= offset;
  // Checked again because the offset can carry a time near either end of the year range over it.
  if (!days_in_range(floor_div(utc->secs, 86400))) return tl::unexpected(std::string(kOutOfRange));
  return *utc;
}

// Takes no offset: a "Z" at the end is trailing input. Only a capital "T" separates date and time,
// though spaces may come before it, and spaces after the time are consumed by Scan::time.
tl::expected<LocalDateTime, std::string> parse_local(std::string_view text) {
  Scan sc{text};
  LocalDateTime f;
  if (!sc.date(f)) return tl::unexpected(std::string(sc.err));
  sc.spaces();
  if (!sc.literal('T')) return tl::unexpected(std::string(sc.err));
  if (!sc.time(f)) return tl::unexpected(std::string(sc.err));
  if (!sc.s.empty()) return tl::unexpected(std::string(kTooLong));
  if (!valid_day(f) || f.year < kMinYear || f.year > kMaxYear) return tl::unexpected(std::string(kOutOfRange));
  return f;
}

std::string format_date(const CalendarDate& d) {
  char buf[24];
  if (d.year >= 0 && d.year <= 9999) std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  else std::snprintf(buf, sizeof buf, "%+05d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

// Unlike parse_local, spaces after the day are rejected as trailing input.
tl::expected<CalendarDate, std::string> parse_date(std::string_view text) {
  Scan sc{text};
  LocalDateTime f;
  if (!sc.date(f)) return tl::unexpected(std::string(sc.err));
  if (!sc.s.empty()) return tl::unexpected(std::string(kTooLong));
  if (!valid_day(f) || f.year < kMinYear || f.year > kMaxYear) return tl::unexpected(std::string(kOutOfRange));
  return CalendarDate{f.year, f.month, f.day};
}

std::string_view weekday_word(Weekday d) {
  static constexpr std::string_view words[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return words[static_cast<int>(d)];
}

// Accepts the full name or its first three letters in any case, so "Thu" passes and "thurs" does
// not. Surrounding spaces are not trimmed.
tl::expected<Weekday, std::string> parse_weekday(std::string_view text) {
  static constexpr std::string_view full[] = {"monday", "tuesday", "wednesday", "thursday",
                                              "friday", "saturday", "sunday"};
  std::string lower(text);
  for (auto& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  for (int i = 0; i < 7; ++i)
    if (lower == full[i] || lower == full[i].substr(0, 3)) return static_cast<Weekday>(i);
  return tl::unexpected(std::string("short or long weekday names expected"));
}

// Drops what is below a millisecond. Since nanos count forward from secs, -2 seconds and 500000000
// nanos give -1500.
std::int64_t datetime_to_millis(const DateTime& t) {
  return t.secs * 1000 + static_cast<std::int64_t>(t.nanos / 1000000);
}

// Floor division keeps the remainder within 0 to 999: -1500 gives -2 seconds and 500 ms. A value
// outside the year range gives a default DateTime, which the caller cannot tell from a real
// result.
DateTime millis_to_datetime(std::int64_t ms) {
  std::int64_t secs = floor_div(ms, 1000);
  std::int64_t rem = ms - secs * 1000;
  if (!days_in_range(floor_div(secs, 86400))) return DateTime{};
  return DateTime{secs, static_cast<std::uint32_t>(rem * 1000000)};
}

// Zero and negative values mean no time here, and a value out of range gives nothing as well, so
// the default DateTime of millis_to_datetime is not reached.
std::optional<DateTime> millis_to_optional_datetime(std::int64_t ms) {
  if (ms <= 0) return std::nullopt;
  std::int64_t secs = floor_div(ms, 1000);
  if (!days_in_range(floor_div(secs, 86400))) return std::nullopt;
  return millis_to_datetime(ms);
}

}  // namespace brinvalk::core
