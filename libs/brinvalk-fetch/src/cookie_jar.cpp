/*
 * Keeps the cookies that sites set and picks those that go with a request. A Set-Cookie line is
 * parsed, tied to a domain and path taken from its attributes or from the request target, and then
 * replaces, deletes or joins a stored cookie; lookups filter the same list by expiry, scheme, host
 * and path. The list stays in order of creation, which eviction and the saved JSON both rely on.
 * Expiry is judged against the time the caller passes in, so the jar does not read a clock itself.
 */
#include "brinvalk/fetch/cookie_jar.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <arpa/inet.h>
#include <libpsl.h>

#include "brinvalk/core/http_token.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::fetch {
namespace {

using SysTime = std::chrono::system_clock::time_point;
using core::json::Value;

// The limits browsers keep (RFC 6265, section 6.1 asks for at least 4096
// bytes a cookie, 50 a domain and 3000 in all): a site that sets new cookies
// on every page would otherwise grow the jar, and the Cookie header of every
// request, without end, until requests cannot be sent at all.
constexpr std::size_t kMaxCookieBytes = 4096;  // name and value
constexpr std::size_t kMaxCookiesPerDomain = 180;
constexpr std::size_t kMaxCookies = 3000;

// A leading bracket marks an IPv6 literal. The copy gives inet_pton the terminating null that a
// string_view does not promise.
bool is_ip(std::string_view host) {
  if (host.starts_with('[')) return true;
  unsigned char buf[16];
  return inet_pton(AF_INET, std::string(host).c_str(), buf) == 1;
}

bool domain_match(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !is_ip(host) && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Cuts at a slash: "/docs" covers "/docs" and "/docs/a" but not "/docsearch". The index is in
// range because a request path that starts with the cookie's and differs from it must be longer.
bool path_match(std::string_view req, std::string_view cookie) {
  if (req == cookie) return true;
  if (!req.starts_with(cookie)) return false;
  return cookie.ends_with('/') || req[cookie.size()] == '/';
}

// The request path up to, not including, its last slash: "/a/b" gives "/a", while "/a" and "" give
// "/".
std::string default_path(std::string_view req_path) {
  if (req_path.empty() || req_path[0] != '/') return "/";
  auto last = req_path.rfind('/');
  if (last == 0) return "/";
  return std::string(req_path.substr(0, last));
}

// Seconds since the epoch as a time point; times past what the clock can hold
// (years after 2262) saturate instead of overflowing.
SysTime time_from_seconds(long long secs) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // Both bounds are whole seconds cut towards zero, so a value strictly between them converts to
  // the clock's finer unit without overflow.
  const auto hi = duration_cast<seconds>(SysTime::max().time_since_epoch()).count();
  const auto lo = duration_cast<seconds>(SysTime::min().time_since_epoch()).count();
  if (secs >= hi) return SysTime::max();
  if (secs <= lo) return SysTime::min();
  return SysTime(duration_cast<SysTime::duration>(seconds(secs)));
}

// now + a positive Max-Age, saturating at the largest time.
SysTime after_seconds(SysTime now, long long secs) {
  // Comparing with the room left avoids computing a sum that could overflow. With now at or after
  // the epoch the subtraction itself fits.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(SysTime::max() - now).count();
  if (secs >= room) return SysTime::max();
  return now + std::chrono::seconds(secs);
}

// RFC 6265 section 5.1.1 cookie-date.
std::optional<SysTime> parse_cookie_date(std::string_view s) {
  // The colon (0x3A) is left out on purpose of the ranges, so "08:49:37" stays one token.
  auto is_delim = [](unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  };
  // Each field takes the first token that fits and is then closed. In "Sun, 06 Nov 1994 08:49:37
  // GMT", "Sun" fits nothing, "06" is the day, "Nov" the month, "1994" the year, and "GMT" is
  // passed over.
  std::optional<int> hh, mm, ss, day, month, year;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_delim(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_delim(static_cast<unsigned char>(s[i]))) ++i;
    std::string_view tok = s.substr(start, i - start);
    if (tok.empty()) continue;
    int a, b, c;
    char rest;
    std::string t(tok);
    // The fourth conversion only soaks up trailing text, so three or four matches both count. The
    // digit test refuses a leading sign, which %d would accept.
    if (!hh && std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &a, &b, &c, &rest) >= 3 && std::isdigit(static_cast<unsigned char>(t[0]))) {
      hh = a, mm = b, ss = c;
      continue;
    }
    // Counts leading digits only, so "06th" still reads as day 6, while the four digits of "1994"
    // cannot be taken for a day.
    std::size_t digits = 0;
    while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits]))) ++digits;
    if (!day && (digits == 1 || digits == 2)) {
      day = std::atoi(t.substr(0, digits).c_str());
      continue;
    }
    if (!month && t.size() >= 3) {
      static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
      std::string m = core::ascii_lowercase(t.substr(0, 3));
      bool found = false;
      for (int k = 0; k < 12; ++k) {
        if (m == kMonths[k]) {
          month = k + 1;
          found = true;
        }
      }
      if (found) continue;
    }
    if (!year && (digits == 2 || digits == 4)) {
      year = std::atoi(t.substr(0, digits).c_str());
      continue;
    }
  }
  if (!hh || !day || !month || !year) return std::nullopt;
  // Two-digit years: 94 becomes 1994 and 25 becomes 2025. A year raised by the first line is out
  // of the second's range.
  if (*year >= 70 && *year <= 99) *year += 1900;
  if (*year >= 0 && *year <= 69) *year += 2000;
  if (*day < 1 || *day > 31 || *year < 1601 || *hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hh;
  tm.tm_min = *mm;
  tm.tm_sec = *ss;
  // timegm reads the fields as UTC; mktime would shift the expiry by the local time zone.
  return time_from_seconds(timegm(&tm));
}

std::string rfc3339(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The stored jar's expiry times; read without the C library, whose number
// reading follows the process locale (a desktop in German reads "00,5").
std::optional<SysTime> parse_rfc3339(std::string_view s) {
  auto t = core::parse_instant(s);
  // Years 1 to 9999, as the jar writes them.
  if (!t || t->secs < -62135596800LL || t->secs > 253402300799LL) return std::nullopt;
  return time_from_seconds(t->secs);
}

// The list built into libpsl, looked up once. It is null where the library carries none, which
// store() checks for.
const psl_ctx_t* psl() {
  static const psl_ctx_t* ctx = psl_builtin();
  return ctx;
}

// What one Set-Cookie line says, before it is held against the target. An unset optional means
// that the attribute was missing or could not be read.
struct ParsedSetCookie {
  std::string name, value;
  std::optional<std::string> domain_attr;
  std::optional<std::string> path_attr;
  std::optional<long long> max_age;
  std::optional<SysTime> expires;
  bool secure = false, http_only = false;
};

// RFC 6265 section 5.2.2: an optional "-" and digits only; anything else
// ("0x10", "10s") leaves the attribute out rather than reading its digits.
// Past what 64 bits hold it is as long or as short as a cookie can be.
std::optional<long long> parse_max_age(std::string_view val) {
  const std::string_view digits = val.starts_with('-') ? val.substr(1) : val;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  long long secs = 0;
  // The digits are checked already, so only a number out of range can fail here. Then -1 means
  // expired at once, and 2^40 seconds is long enough for after_seconds to saturate.
  if (std::from_chars(val.data(), val.data() + val.size(), secs).ec == std::errc()) return secs;
  return val.starts_with('-') ? -1 : (1LL << 40);
}

// Splits at the first ";" and then at the first "=", so "a=b=c; Secure" has the name "a" and the
// value "b=c". No "=" or an empty name gives nothing. Unknown attributes are skipped, and for a
// repeated one the last readable value wins.
std::optional<ParsedSetCookie> parse_set_cookie(std::string_view raw) {
  ParsedSetCookie c;
  auto semi = raw.find(';');
  std::string_view pair = raw.substr(0, semi);
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  c.name = std::string(core::trim_ascii_ws(pair.substr(0, eq)));
  c.value = std::string(core::trim_ascii_ws(pair.substr(eq + 1)));
  if (c.name.empty()) return std::nullopt;
  std::string_view attrs = semi == std::string_view::npos ? std::string_view{} : raw.substr(semi + 1);
  while (!attrs.empty()) {
    auto next = attrs.find(';');
    std::string_view av = attrs.substr(0, next);
    attrs = next == std::string_view::npos ? std::string_view{} : attrs.substr(next + 1);
    auto e = av.find('=');
    std::string key = core::ascii_lowercase(core::trim_ascii_ws(av.substr(0, e)));
    std::string_view val = e == std::string_view::npos ? std::string_view{} : core::trim_ascii_ws(av.substr(e + 1));
    if (key == "expires") {
      // An unreadable date leaves an earlier readable one standing.
      if (auto t = parse_cookie_date(val)) c.expires = t;
    } else if (key == "max-age") {
      if (auto secs = parse_max_age(val)) c.max_age = secs;
    } else if (key == "domain") {
      std::string d = core::ascii_lowercase(val);
      if (d.starts_with('.')) d.erase(0, 1);
      c.domain_attr = d;
    } else if (key == "path") {
      c.path_attr = std::string(val);
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.http_only = true;
    }
  }
  return c;
}

}  // namespace

// False means refused, with the jar unchanged. True means the line was obeyed, which includes a
// deletion and an expired cookie that had nothing to delete.
bool CookieJar::store(std::string_view set_cookie, const CookieTarget& target, SysTime now) {
  std::string_view raw = core::trim_ascii_ws(set_cookie);
  // The cookies file is JSON, which holds UTF-8 text only: a cookie it could
  // not hold would make the whole file unreadable.
  if (!core::is_valid_utf8(raw)) return false;
  // A control byte (HTAB aside) would go out in the Cookie header of every
  // later request to the site, which strict servers answer with 400 Bad
  // Request; browsers drop such a cookie (RFC 6265bis, section 5.6).
  if (!core::is_http_field_value(raw)) return false;
  auto parsed = parse_set_cookie(raw);
  if (!parsed || parsed->name.size() + parsed->value.size() > kMaxCookieBytes) return false;
  StoredCookie c;
  c.raw_cookie = std::string(raw);
  c.name = parsed->name;
  c.value = parsed->value;
  c.secure = parsed->secure;
  c.http_only = parsed->http_only;
  // Max-Age beats Expires whichever comes first in the line. Zero or less becomes the smallest
  // time, which the expiry test below always finds past.
  if (parsed->max_age) {
    c.expires = *parsed->max_age <= 0 ? SysTime::min() : after_seconds(now, *parsed->max_age);
  } else if (parsed->expires) {
    c.expires = parsed->expires;
  }
  if (parsed->domain_attr && !parsed->domain_attr->empty()) {
    const std::string& d = *parsed->domain_attr;
    // A cookie for a suffix such as "com" would reach every site under it. It is taken only from a
    // host that is that suffix itself, and then kept for that host alone.
    bool public_suffix = psl() != nullptr && psl_is_public_suffix(psl(), d.c_str());
    if (public_suffix && d != target.host) return false;
    if (public_suffix || d == target.host) {
      if (public_suffix) {
        c.domain_kind = StoredCookie::DomainKind::HostOnly;
        c.domain = target.host;
      } else {
        c.domain_kind = StoredCookie::DomainKind::Suffix;
        c.domain = d;
      }
    } else {
      if (!domain_match(target.host, d)) return false;
      c.domain_kind = StoredCookie::DomainKind::Suffix;
      c.domain = d;
    }
  } else {
    c.domain_kind = StoredCookie::DomainKind::HostOnly;
    c.domain = target.host;
  }
  if (parsed->path_attr && parsed->path_attr->starts_with('/')) {
    c.path = *parsed->path_attr;
    c.path_from_attribute = true;
  } else {
    c.path = default_path(target.path);
  }
  // Name, domain and path make a cookie's identity. The domain kind is not compared, so a
  // host-only cookie and a suffix cookie of the same domain replace each other.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const StoredCookie& o) {
    return o.name == c.name && o.domain == c.domain && o.path == c.path;
  });
  bool expired = c.expires && *c.expires <= now;
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
      return true;
    }
    // The replacement keeps its old number and its old place, so position in the list and creation
    // order stay in step.
    c.created = same->created;
    *same = std::move(c);
    return true;
  }
  if (expired) return true;
  c.created = next_++;
  cookies_.push_back(std::move(c));
  // Must follow push_back: evict() takes the domain to check from the last cookie.
  evict(now);
  return true;
}

// RFC 6265 section 5.3, step 12: expired cookies go first, then the oldest of
// a domain over its share, then the oldest of all. The list is in the order
// of creation.
void CookieJar::evict(SysTime now) {
  // A copy, since the erasures below move or destroy the element it comes from.
  const std::string domain = cookies_.back().domain;
  auto of_domain = [&](const StoredCookie& o) { return o.domain == domain; };
  auto domain_over = [&] {
    return static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), of_domain)) > kMaxCookiesPerDomain;
  };
  if (!domain_over() && cookies_.size() <= kMaxCookies) return;
  std::erase_if(cookies_, [&](const StoredCookie& o) { return o.expires && *o.expires <= now; });
  // One cookie leaves for the one just added. The count is over the limit here, so find_if cannot
  // miss.
  if (domain_over()) cookies_.erase(std::find_if(cookies_.begin(), cookies_.end(), of_domain));
  // Drops from the front, the oldest: with 3001 cookies, exactly the first goes.
  if (cookies_.size() > kMaxCookies) cookies_.erase(cookies_.begin(), cookies_.end() - kMaxCookies);
}

// Collects pointers into the list, which hold because nothing changes it before the names and
// values are copied out.
std::vector<std::pair<std::string, std::string>> CookieJar::cookies_for(const CookieTarget& target, SysTime now) const {
  std::vector<const StoredCookie*> hits;
  for (const auto& c : cookies_) {
    if (c.expires && *c.expires <= now) continue;
    if (c.secure && !target.https) continue;
    bool host_ok = false;
    switch (c.domain_kind) {
      case StoredCookie::DomainKind::HostOnly: host_ok = c.domain == target.host; break;
      case StoredCookie::DomainKind::Suffix: host_ok = domain_match(target.host, c.domain); break;
      // Cookies loaded as NotPresent or Empty name no host, so they are kept and saved but not
      // sent.
      default: host_ok = false; break;
    }
    if (!host_ok || !path_match(target.path.empty() ? "/" : target.path, c.path)) continue;
    hits.push_back(&c);
  }
  // Longer paths first, so "/docs" comes before "/"; for equal lengths the older cookie leads.
  std::stable_sort(hits.begin(), hits.end(), [](const StoredCookie* a, const StoredCookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto* c : hits) out.emplace_back(c->name, c->value);
  return out;
}

std::string CookieJar::to_json() const {
  Value arr = Value::array();
  for (const auto& c : cookies_) {
    Value o = Value::object();
    o.set("raw_cookie", c.raw_cookie);
    o.set("path", Value::Array{Value(c.path), Value(c.path_from_attribute)});
    switch (c.domain_kind) {
      case StoredCookie::DomainKind::HostOnly: o.set("domain", Value::Object{{"HostOnly", Value(c.domain)}}); break;
      case StoredCookie::DomainKind::Suffix: o.set("domain", Value::Object{{"Suffix", Value(c.domain)}}); break;
      case StoredCookie::DomainKind::NotPresent: o.set("domain", "NotPresent"); break;
      case StoredCookie::DomainKind::Empty: o.set("domain", "Empty"); break;
    }
    if (c.expires) {
      // Times before 1970 are written as the epoch: the smallest time, which marks a deletion, has
      // no four-digit year. Such a cookie still reads back as expired.
      o.set("expires", Value::Object{{"AtUtc", Value(rfc3339(std::max(*c.expires, SysTime(std::chrono::seconds(0)))))}});
    } else {
      o.set("expires", "SessionEnd");
    }
    arr.push_back(std::move(o));
  }
  return core::json::to_pretty_text(arr) + "\n";
}

// All or nothing: one malformed entry rejects the whole text. Name, value and flags are parsed
// again from the raw line, but path, domain and expiry come from their own fields, because they
// depended on the request and the time of arrival.
std::optional<CookieJar> CookieJar::from_json(std::string_view text) {
  auto parsed = core::json::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  auto text_of = [](const Value* v) -> const std::string* { return v != nullptr && v->is_string() ? &v->as_string() : nullptr; };
  CookieJar jar;
  for (const auto& o : parsed->as_array()) {
    const std::string* raw = text_of(o.find("raw_cookie"));
    if (raw == nullptr) return std::nullopt;
    auto cookie = parse_set_cookie(*raw);
    if (!cookie) return std::nullopt;
    StoredCookie c;
    c.raw_cookie = *raw;
    c.name = cookie->name;
    c.value = cookie->value;
    c.secure = cookie->secure;
    c.http_only = cookie->http_only;
    const Value* path = o.find("path");
    if (path == nullptr || !path->is_array() || path->as_array().size() != 2 || !path->as_array()[0].is_string() ||
        !path->as_array()[1].is_bool()) {
      return std::nullopt;
    }
    c.path = path->as_array()[0].as_string();
    c.path_from_attribute = path->as_array()[1].as_bool();
    const Value* dom = o.find("domain");
    if (const std::string* word = text_of(dom); word != nullptr && (*word == "NotPresent" || *word == "Empty")) {
      c.domain_kind = *word == "Empty" ? StoredCookie::DomainKind::Empty : StoredCookie::DomainKind::NotPresent;
    } else if (dom != nullptr && dom->is_object() && dom->as_object().size() == 1 &&
               (text_of(dom->find("HostOnly")) != nullptr || text_of(dom->find("Suffix")) != nullptr)) {
      bool host_only = dom->find("HostOnly") != nullptr;
      c.domain_kind = host_only ? StoredCookie::DomainKind::HostOnly : StoredCookie::DomainKind::Suffix;
      // The object has exactly one member, so the first is the one just found to hold text.
      c.domain = core::ascii_lowercase(dom->as_object()[0].second.as_string());
    } else {
      return std::nullopt;
    }
    const Value* exp = o.find("expires");
    // Nothing to do: an unset expiry is what marks a session cookie.
    if (const std::string* word = text_of(exp); word != nullptr && *word == "SessionEnd") {
    } else if (const std::string* at = exp != nullptr ? text_of(exp->find("AtUtc")) : nullptr) {
      auto t = parse_rfc3339(*at);
      if (!t) return std::nullopt;
      c.expires = t;
    } else {
      return std::nullopt;
    }
    // Numbers follow the order of the array, which to_json() writes in list order, so relative age
    // survives a save and load.
    c.created = jar.next_++;
    jar.cookies_.push_back(std::move(c));
  }
  return jar;
}

// Joins as "a=1; b=2". No cookies give an empty string, which callers take as "send no Cookie
// header".
std::string cookie_header_text(const std::vector<std::pair<std::string, std::string>>& cookies) {
  std::string out;
  for (const auto& [n, v] : cookies) {
    if (!out.empty()) out += "; ";
    out += n + "=" + v;
  }
  return out;
}

}  // namespace brinvalk::fetch
