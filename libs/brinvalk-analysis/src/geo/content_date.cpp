/*
 * Finds the latest publication or modification date a page declares and measures its age against a
 * limit in days. Dates come from the JSON-LD blocks, searched recursively, and from the two
 * article meta values; both go through parse_content_date, which tries RFC 3339 first and then
 * forms without a zone, read as UTC. Values that do not parse are passed over.
 */
#include "brinvalk/analysis/content_date.hpp"

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/json_ld.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::geo {
namespace {

// Reads exactly `n` ASCII digits at s[pos].
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& value) {
  if (pos + n > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the array.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads only the first ten characters, so callers must check what follows. The month range is
// tested before days_in_month uses it; 2023-02-29 fails because that month has 28 days.
bool read_date(std::string_view s, Fields& f) {
  return s.size() >= 10 && digits(s, 0, 4, f.year) && s[4] == '-' && digits(s, 5, 2, f.month) && s[7] == '-' &&
         digits(s, 8, 2, f.day) && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
         f.day <= days_in_month(f.year, f.month);
}

// HH:MM:SS at s[pos].
bool read_time(std::string_view s, std::size_t pos, Fields& f) {
  return digits(s, pos, 2, f.hour) && pos + 2 < s.size() && s[pos + 2] == ':' && digits(s, pos + 3, 2, f.minute) &&
         pos + 5 < s.size() && s[pos + 5] == ':' && digits(s, pos + 6, 2, f.second) && f.hour <= 23 &&
         f.minute <= 59 && f.second <= 59;
}

// The offset is subtracted to reach UTC: 12:00:00+02:00 becomes 10:00:00.
core::DateTime to_instant(const Fields& f, std::uint32_t nanos, std::int64_t offset_secs) {
  const std::int64_t days = core::days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
  return {days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - offset_secs, nanos};
}

std::optional<core::DateTime> parse_rfc3339(std::string_view s) {
  Fields f;
  if (!read_date(s, f) || s.size() < 19 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !read_time(s, 11, f))
    return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t end = pos + 1;
    // Weight of the first fraction digit in nanoseconds, so ".5" gives 500000000. It falls to 0
    // after nine digits, so further digits are accepted but add nothing.
    std::uint32_t scale = 100000000;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') {
      nanos += static_cast<std::uint32_t>(s[end] - '0') * scale;
      scale /= 10;
      ++end;
    }
    // A point must be followed by at least one digit.
    if (end == pos + 1) return std::nullopt;
    pos = end;
  }
  const std::string_view zone = s.substr(pos);
  if (zone == "Z" || zone == "z") return to_instant(f, nanos, 0);
  int oh = 0, om = 0;
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, oh) && zone[3] == ':' &&
      digits(zone, 4, 2, om) && oh <= 23 && om <= 59) {
    const std::int64_t offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    return to_instant(f, nanos, offset);
  }
  return std::nullopt;
}

void collect_dates(const core::json::Value& v, std::optional<core::DateTime>& latest) {
  if (v.is_array()) {
    for (const auto& e : v.as_array()) collect_dates(e, latest);
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      if (key == "datePublished" || key == "dateModified") {
        // A non-string value under these two keys is ignored and not searched further.
        if (value.is_string())
          if (auto d = parse_content_date(value.as_string()); d && (!latest || *d > *latest)) latest = d;
        continue;
      }
      collect_dates(value, latest);
    }
  }
}

}  // namespace

std::optional<core::DateTime> parse_content_date(std::string_view text) {
  const std::string_view s = core::trim_unicode_ws(text);
  if (auto d = parse_rfc3339(s)) return d;
  Fields f;
  if (!read_date(s, f)) return std::nullopt;
  // The exact lengths refuse trailing text: "2024-05-01" is midnight UTC, while "2024-05-01 draft"
  // gives no date.
  if (s.size() == 10) return to_instant(f, 0, 0);
  if (s.size() == 19 && (s[10] == 'T' || s[10] == ' ') && read_time(s, 11, f)) return to_instant(f, 0, 0);
  return std::nullopt;
}

std::optional<core::DateTime> latest_content_date(const core::PageData& page) {
  std::optional<core::DateTime> latest;
  for (const auto& block : page.structured.json_ld) {
    if (auto v = core::json::parse(core::json::json_ld_text(block))) collect_dates(*v, latest);
  }
  for (const auto* meta : {&page.article_published, &page.article_modified})
    if (*meta)
      if (auto d = parse_content_date(**meta); d && (!latest || *d > *latest)) latest = d;
  return latest;
}

ContentAge content_age_check(core::DateTime date, std::int64_t limit_days, core::DateTime now) {
  // Nanoseconds in 64 bits would overflow past about 292 years, and the parser accepts years 0000
  // to 9999. Both nanos are widened before subtracting so that the difference can be negative.
  const __int128 diff = (static_cast<__int128>(now.secs) - date.secs) * 1000000000 +
                        (static_cast<__int128>(now.nanos) - date.nanos);
  // Only whole days count: 30 days and 23 hours is an age of 30, which does not exceed a limit of
  // 30. A date 12 hours ahead gives 0, and one further ahead gives a negative age.
  const __int128 days = diff / (static_cast<__int128>(86400) * 1000000000);  // truncates toward zero
  const std::int64_t age = static_cast<std::int64_t>(days);
  return {age > limit_days, age};
}

}  // namespace brinvalk::analysis::geo
