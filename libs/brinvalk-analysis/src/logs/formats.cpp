#include <date/date.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <locale>
#include <sstream>
#include <vector>

#include "brinvalk/analysis/log_formats.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::logs {
namespace {

// An unsigned decimal: ASCII digits with an optional leading "+"; none when
// it overflows T.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_field_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_field_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_field_space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Combined-format tokens: runs between spaces and tabs, or quoted texts
// (backslashes escape, and stay in the text).
std::vector<std::string_view> combined_tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      const std::size_t start = ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      if (i >= line.size()) {
        out.push_back(line.substr(start));
        break;
      }
      out.push_back(line.substr(start, i - start));
      ++i;
    } else {
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      out.push_back(line.substr(start, i - start));
    }
  }
  return out;
}

// A proxy's X-Forwarded-For logged as the client field ("%{X-Forwarded-For}i")
// is a list of addresses, "203.0.113.7, 10.0.0.1": the tokens before the time
// stamp that end with a comma are one field with the token after them.
// Counted apart they would move the time stamp and make the first address
// the virtual host.
void join_address_lists(std::vector<std::string_view>& tokens, std::string_view line) {
  const auto begin = [&](std::string_view t) { return static_cast<std::size_t>(t.data() - line.data()); };
  const auto end = [&](std::string_view t) { return begin(t) + t.size(); };
  // A bare token has a separator (or the line's end) on both sides; a quoted
  // one has its quotes.
  const auto bare = [&](std::string_view t) {
    return (begin(t) == 0 || line[begin(t) - 1] != '"') && (end(t) == line.size() || line[end(t)] != '"');
  };
  std::size_t out = 0, i = 0;
  for (; i < tokens.size() && !tokens[i].starts_with('['); ++i) {
    std::string_view field = tokens[i];
    while (field.ends_with(',') && bare(field) && i + 1 < tokens.size() && !tokens[i + 1].starts_with('[') &&
           bare(tokens[i + 1]))
      field = line.substr(begin(field), end(tokens[++i]) - begin(field));
    tokens[out++] = field;
  }
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(out), tokens.begin() + static_cast<std::ptrdiff_t>(i));
}

// "+hhmm" or "-hhmm", hours to 23 and minutes to 59. The date library's %z
// turns a lone "-" into a negated minimum offset (signed overflow) and takes
// "+9999" as 100 hours 39 minutes, so zones are checked first.
bool is_numeric_zone(std::string_view zone) {
  if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-')) return false;
  for (char c : zone.substr(1))
    if (c < '0' || c > '9') return false;
  return (zone[1] - '0') * 10 + (zone[2] - '0') <= 23 && zone[3] <= '5';
}

// Whether the text has the format's shape: %d, %m, %H, %M, %S one or two
// digits (leading zeros allowed, not required, as strptime reads them), %Y
// four, %b an English month abbreviation, %z "+hhmm" or "-hhmm", a space any
// white space or none, anything else itself. The date library leaves the
// seconds it reads uninitialised when an earlier field fails (and converts
// them all the same), so it only ever sees texts that reach the seconds.
bool has_shape(std::string_view text, std::string_view format) {
  std::size_t at = 0;
  const auto digits = [&](std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (n < max && at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++n;
    return n >= min;
  };
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format[f] == ' ') {  // as in the date library: any white space, or none
      while (at < text.size() && is_field_space(text[at])) ++at;
      continue;
    }
    if (format[f] != '%' || f + 1 == format.size()) {
      if (at == text.size() || text[at++] != format[f]) return false;
      continue;
    }
    switch (format[++f]) {
      case 'd':
      case 'm':
      case 'H':
      case 'M':
      case 'S':
        if (!digits(1, 2)) return false;
        break;
      case 'Y':
        if (!digits(4, 4)) return false;
        break;
      case 'b': {
        static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
        if (text.size() - at < 3) return false;
        const auto month = core::ascii_lowercase(text.substr(at, 3));
        if (std::find(std::begin(kMonths), std::end(kMonths), month) == std::end(kMonths)) return false;
        at += 3;
        break;
      }
      case 'z':
        if (!is_numeric_zone(text.substr(at, 5))) return false;
        at += 5;
        break;
      default: return false;
    }
  }
  return at == text.size();
}

// Parses the whole text with the format (English month names), giving UTC.
std::optional<core::DateTime> parse_time(const std::string& text, const char* format) {
  if (!has_shape(text, format)) return std::nullopt;
  thread_local std::istringstream in = [] {
    std::istringstream s;
    s.imbue(std::locale::classic());
    return s;
  }();
  in.clear();
  in.str(text);
  date::sys_seconds tp;
  in >> date::parse(format, tp);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return core::DateTime{tp.time_since_epoch().count(), 0};
}

// nginx and Apache write the request line's non-ASCII and control bytes as
// \xHH, and a quote or backslash with a backslash before it. Each becomes
// the percent escape of its byte: the URL the client sent (a backslash left
// in would read as a "/").
std::string unescape_logged_bytes(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
    } else if (s[i + 1] == 'x' && i + 3 < s.size() && core::hex_value(s[i + 2]) >= 0 &&
               core::hex_value(s[i + 3]) >= 0) {
      out += '%';
      out += s.substr(i + 2, 2);
      i += 3;
    } else if (s[i + 1] == '"' || s[i + 1] == '\\') {
      out += s[++i] == '"' ? "%22" : "%5C";
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "[2001:db8::1]" or "[::1]:8080": how nginx logs a request's $host when the
// client named the server by its IPv6 address. As the first token it is the
// virtual host, not the time stamp that also begins with "[".
bool is_ipv6_host(std::string_view token) {
  if (!token.starts_with('[')) return false;
  const auto close = token.find(']');
  if (close == std::string_view::npos || close < 3) return false;
  const auto address = token.substr(1, close - 1);
  if (address.find(':') == std::string_view::npos ||
      address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
    return false;
  const auto port = token.substr(close + 1);
  return port.empty() || (port.size() > 1 && port[0] == ':' &&
                          port.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

std::optional<std::string> present(std::string_view field) {
  if (field.empty() || field == "-") return std::nullopt;
  return std::string(field);
}

}  // namespace

std::string_view format_name(LogFormat format) {
  switch (format) {
    case LogFormat::Combined: return "combined";
    case LogFormat::W3c: return "w3c";
    default: return "auto";
  }
}

std::optional<W3cFields> parse_w3c_fields_header(std::string_view names_text) {
  std::vector<std::string> names;
  for (auto f : split_fields(names_text)) names.push_back(core::ascii_lowercase(f));
  const auto position = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::nullopt;
  };
  const auto either = [&](std::initializer_list<std::string_view> choices) -> std::optional<std::size_t> {
    for (auto name : choices)
      if (auto p = position(name)) return p;
    return std::nullopt;
  };
  const auto date = position("date");
  const auto time = position("time");
  const auto status = position("sc-status");
  const auto stem = either({"cs-uri-stem", "cs-uri"});
  if (!date || !time || !status || !stem) return std::nullopt;
  W3cFields f;
  f.date = *date;
  f.time = *time;
  f.status = *status;
  f.uri_stem = *stem;
  f.uri_query = position("cs-uri-query");
  f.bytes = either({"sc-bytes", "cs-bytes"});
  f.user_agent = position("cs(user-agent)");
  f.host = either({"x-host-header", "cs-host", "cs(host)"});
  return f;
}

std::optional<std::string> request_path(std::string_view request) {
  const auto words = split_fields(request);
  if (words.size() < 2 || words[0] == "-") return std::nullopt;
  if (words[1].starts_with('/') || words[1].find("://") != std::string_view::npos)
    return unescape_logged_bytes(words[1]);
  return std::nullopt;
}

std::optional<LogLine> parse_combined_log_line(std::string_view line) {
  auto tokens = combined_tokens(line);
  join_address_lists(tokens, line);
  std::size_t at = !tokens.empty() && is_ipv6_host(tokens[0]) ? 1 : 0;
  while (at < tokens.size() && !tokens[at].starts_with('[')) ++at;
  if (at == tokens.size() || (at != 3 && at != 4)) return std::nullopt;

  std::string stamp;
  std::size_t next;
  std::string_view open = tokens[at];
  open.remove_prefix(std::min(open.find_first_not_of('['), open.size()));
  if (tokens[at].size() > 1 && tokens[at].ends_with(']')) {
    stamp = std::string(open.substr(0, open.empty() ? 0 : open.size() - 1));
    next = at + 1;
  } else {
    if (at + 1 >= tokens.size()) return std::nullopt;
    std::string_view zone = tokens[at + 1];
    while (zone.ends_with(']')) zone.remove_suffix(1);
    stamp = std::string(open) + " " + std::string(zone);
    next = at + 2;
  }
  const auto time = parse_time(stamp, "%d/%b/%Y:%H:%M:%S %z");
  if (!time) return std::nullopt;

  // Request, status, size, referrer, User-Agent.
  if (tokens.size() < next + 3) return std::nullopt;
  const auto status = parse_unsigned<std::uint16_t>(tokens[next + 1]);
  if (!status) return std::nullopt;
  std::uint64_t bytes = 0;
  if (tokens[next + 2] != "-") {
    const auto size = parse_unsigned<std::uint64_t>(tokens[next + 2]);
    if (!size) return std::nullopt;
    bytes = *size;
  }
  auto path = request_path(tokens[next]);
  if (!path) return std::nullopt;

  LogLine out;
  out.path = std::move(*path);
  out.status = *status;
  out.bytes = bytes;
  out.time = *time;
  if (next + 4 < tokens.size()) out.user_agent = present(tokens[next + 4]);
  if (at == 4) out.host = present(tokens[0]);
  return out;
}

std::optional<LogLine> parse_w3c_log_line(std::string_view line, const W3cFields& f) {
  const auto fields = split_fields(line);
  const auto field = [&](std::optional<std::size_t> at) -> std::optional<std::string_view> {
    if (!at || *at >= fields.size()) return std::nullopt;
    return fields[*at];
  };
  const auto date = field(f.date), time = field(f.time), status_text = field(f.status), stem = field(f.uri_stem);
  if (!date || !time || !status_text || !stem) return std::nullopt;
  const auto when = parse_time(std::string(*date) + " " + std::string(*time), "%Y-%m-%d %H:%M:%S");
  const auto status = parse_unsigned<std::uint16_t>(*status_text);
  if (!when || !status) return std::nullopt;

  LogLine out;
  out.path = std::string(*stem);
  if (const auto query = field(f.uri_query); query && !query->empty() && *query != "-")
    out.path += "?" + std::string(*query);
  if (const auto b = field(f.bytes)) out.bytes = parse_unsigned<std::uint64_t>(*b).value_or(0);
  if (const auto ua = field(f.user_agent); ua && *ua != "-") out.user_agent = decode_w3c_field(*ua);
  if (const auto host = field(f.host)) out.host = present(*host);
  out.time = *when;
  out.status = *status;
  return out;
}

std::string decode_w3c_field(std::string_view s) {
  if (s.find_first_of("%+") == std::string_view::npos) return std::string(s);
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && core::hex_value(s[i + 1]) >= 0 && core::hex_value(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(core::hex_value(s[i + 1]) * 16 + core::hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return core::lossy_utf8(bytes);
}

std::optional<std::pair<std::string_view, std::string_view>> split_scheme(std::string_view text) {
  const auto at = text.find("://");
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 3)};
}

std::string after_scheme_or(const std::optional<std::pair<std::string_view, std::string_view>>& split,
                            std::string fallback) {
  return split ? std::string(split->second) : std::move(fallback);
}

std::uint64_t parse_count(std::optional<std::string_view> text) {
  if (!text) return 0;
  return parse_unsigned<std::uint64_t>(*text).value_or(0);
}

}  // namespace brinvalk::analysis::logs
