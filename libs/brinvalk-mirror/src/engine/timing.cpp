// Pacing between requests, the shared rate limit, and HTTP dates and status
// texts.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "job.hpp"

namespace brinvalk::mirror::engine {

// Each caller reserves the next free start time under the lock and sleeps after releasing it, so
// waiting threads do not hold each other up. With a wait of 2 seconds, three calls made at second
// 0 may start at 0, 2 and 4. The result is false when a stop ended or overtook the wait.
bool RequestPacer::pace(const events::StopSignal& stop) {
  double w = wait_;
  // Written as a negation so that NaN, for which each comparison is false, also means no wait.
  if (!(w > 0)) return true;
  // A wait beyond any span the clock can hold is a day: the job still ends.
  w = std::min(w, 86400.0);
  if (random_) {
    // One xorshift step. A state of 0 would stay 0, so x_ must start from another value. Relaxed
    // order is enough, as the number guards no other data.
    std::uint64_t x = x_.load(std::memory_order_relaxed);
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    x_.store(x, std::memory_order_relaxed);
    // The top 53 bits become a fraction from 0 up to but not including 1, so the factor runs from
    // 0.5 to just under 1.5. A wait of 2 seconds then varies between 1 and 3.
    w *= static_cast<double>(x >> 11) * 0x1.0p-53 + 0.5;
  }
  auto delay = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(w));
  auto now = [this] { return clock_ ? clock_->now() : SteadyClock::now(); };
  SteadyClock::time_point start;
  {
    std::lock_guard lock(mu_);
    auto t = now();
    // After an idle spell the slot counts from now, so unused time does not add up to a burst. The
    // first call finds next_ unset and starts at once.
    start = next_ && *next_ > t ? *next_ : t;
    next_ = start + delay;
  }
  if (start <= now()) return true;
  if (!clock_) return stop.sleep_until(start);
  // A supplied clock does the sleeping itself, so the stop signal is asked afterwards.
  clock_->sleep_until(start);
  return !stop.stopped();
}

// The cost of n units is charged to whoever comes next: at a rate of 1000 per second, 500 units
// move the next start by half a second. All callers share next_, so the rate holds for them
// together.
bool RateLimiter::pace(std::size_t n, const events::StopSignal& stop) {
  if (rate_ == 0 || n == 0) return true;
  auto delay = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(static_cast<double>(n) / static_cast<double>(rate_)));
  SteadyClock::time_point start;
  {
    std::lock_guard lock(mu_);
    // Up to 250 ms of unused time is kept as credit, which evens out small delays. At a rate of
    // 1000, four calls of 100 units at one instant start at -250, -150, -50 and +50 ms: three pass
    // at once and the fourth waits.
    auto base = SteadyClock::now() - std::chrono::milliseconds(250);
    start = next_ && *next_ > base ? *next_ : base;
    next_ = start + delay;
  }
  if (start > SteadyClock::now()) return stop.sleep_until(start);
  return true;
}

std::string_view reason_phrase(std::uint16_t status) {
  if (status == 425) return "Too Early";  // missing from the crawl's table
  auto reason = fetch::status_reason(status);
  return reason.empty() ? "<unknown status code>" : reason;
}

bool visible_header_text(std::string_view v) {
  for (unsigned char c : v) {
    // Tab and the printable ASCII range 32 to 126 pass; DEL and bytes above 127 do not. Empty text
    // counts as visible.
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::optional<std::uint64_t> header_decimal(std::string_view t) {
  t = core::trim_ascii_ws(t);
  // A single "+" is allowed. A "-" or a second "+" fails the digit test below.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap around. With n at 1844674407370955161 a
    // further 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string http_status_text(std::uint16_t status) {
  return "HTTP " + std::to_string(status) + " " + std::string(reason_phrase(status));
}

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int month_index(std::string_view m) {
  for (int i = 0; i < 12; ++i) {
    if (core::iequals_ascii(m, kMonths[i])) return i;
  }
  return -1;
}

std::optional<int> number(std::string_view s) {
  // Nine digits stay below 10^9, which fits an int, so the loop needs no overflow test. Signs are
  // refused.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Commas separate words just as blanks do, so "Sun,06 Nov" and "Sun, 06 Nov" give the same list.
// No empty word is stored, which lets parse_http_date read the first character of the zone without
// a test.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    std::size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// The hours east of UTC of a zone name of RFC 2822. Its one-letter military
// zones are read as UTC, as that RFC asks: their sign was long used both ways.
std::optional<int> named_zone_hours(std::string_view z) {
  static constexpr std::pair<std::string_view, int> kZones[] = {{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"EST", -5},
                                                                {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                                                {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& [name, hours] : kZones)
    if (core::iequals_ascii(z, name)) return hours;
  // Setting bit 0x20 folds an ASCII capital to its small letter. "J" is the one letter that names
  // no zone.
  if (z.size() == 1 && ((z[0] | 0x20) >= 'a' && (z[0] | 0x20) <= 'z') && (z[0] | 0x20) != 'j') return 0;
  return std::nullopt;
}

// Days from 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of a year. For 1970-01-01 the year becomes 1969, era is 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  // "[Day,] DD Mon YYYY HH:MM:SS (GMT|UT|Z|+hhmm|-hhmm)", the zone optional.
  auto w = words(core::trim_ascii_ws(text));
  std::size_t i = 0;
  // A first word that does not start with a digit is taken as the day name and skipped; it is not
  // compared with the date.
  if (!w.empty() && !w[0].empty() && (w[0][0] < '0' || w[0][0] > '9')) ++i;
  if (w.size() < i + 4) return std::nullopt;
  auto day = number(w[i]);
  int mon = month_index(w[i + 1]);
  auto year = number(w[i + 2]);
  auto hms = w[i + 3];
  // The seconds may be left out (HH:MM).
  if (!day || mon < 0 || !year || (hms.size() != 8 && hms.size() != 5) || hms[2] != ':' ||
      (hms.size() == 8 && hms[5] != ':'))
    return std::nullopt;
  auto h = number(hms.substr(0, 2)), mi = number(hms.substr(3, 2));
  auto s = hms.size() == 8 ? number(hms.substr(6, 2)) : std::optional<int>(0);
  // A second of 60 is let through for leap seconds and counts as the first second of the next
  // minute.
  if (!h || !mi || !s || *day < 1 || *day > 31 || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  // The length of the word decides, not its value: "94" is 1994, "49" is 2049 and "103" is 2003,
  // while "0094" stays the year 94.
  if (w[i + 2].size() == 2) *year += *year < 50 ? 2000 : 1900;
  if (w[i + 2].size() == 3) *year += 1900;
  std::int64_t offset = 0;
  if (w.size() > i + 4) {
    auto z = w[i + 4];
    if ((z[0] == '+' || z[0] == '-') && z.size() == 5) {
      auto hh = number(z.substr(1, 2)), mm = number(z.substr(3, 2));
      if (!hh || !mm) return std::nullopt;
      // The offset counts seconds east of UTC and is subtracted at the end: "+0200" gives 7200, so
      // 12:00:00 +0200 is 10:00:00 UTC.
      offset = (*hh * 3600 + *mm * 60) * (z[0] == '-' ? -1 : 1);
    } else if (auto named = named_zone_hours(z)) {
      offset = *named * 3600;
    } else {
      return std::nullopt;
    }
    if (w.size() > i + 5) return std::nullopt;
  }
  std::int64_t days = days_from_civil(*year, static_cast<unsigned>(mon + 1), static_cast<unsigned>(*day));
  return days * 86400 + *h * 3600 + *mi * 60 + *s - offset;
}

std::string format_http_date(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The names come from the tables above, so the process locale does not change the date as
  // strftime would let it.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void set_file_mtime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; only the modification time is set. The result of
  // the call is dropped, so a file whose time cannot be set is no error, and a symbolic link gets
  // the time itself rather than its target.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace brinvalk::mirror::engine
