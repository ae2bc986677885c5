// Stand-in for core's URL policy until it lands: enough of the URL Standard
// for the parser's own tests (http and https, dot segments, default ports,
// fragments). Replace both bodies with calls into core's url_utils.
#include "links/url_glue.hpp"

#include <vector>

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse {
namespace {

bool scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<std::string> scheme_of(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ':') return i ? std::optional(core::ascii_lowercase(s.substr(0, i))) : std::nullopt;
    if (!scheme_char(s[i], i == 0)) return std::nullopt;
  }
  return std::nullopt;
}

struct Parts {
  std::string scheme, host, path, query;
  bool has_query = false;
};

std::string remove_dots(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  bool trailing = false;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string seg(path.substr(i, j - i));
    bool last = j == path.size();
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (seg == ".") {
      trailing = true;
    } else {
      out.push_back(seg);
      trailing = false;
    }
    if (last) break;
    i = j + 1;
  }
  std::string r;
  for (const auto& s : out) r += "/" + s;
  if (trailing || r.empty()) r += "/";
  return r;
}

std::optional<Parts> parse_absolute(std::string_view s) {
  auto scheme = scheme_of(s);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  std::string rest(s.substr(scheme->size() + 1));
  for (auto& c : rest)
    if (c == '\\') c = '/';
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == '/') ++i;
  std::size_t end = rest.find_first_of("/?#", i);
  if (end == std::string::npos) end = rest.size();
  Parts p;
  p.scheme = *scheme;
  std::string host = core::ascii_lowercase(rest.substr(i, end - i));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    std::string port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (!((p.scheme == "http" && port == "80") || (p.scheme == "https" && port == "443") || port.empty()))
      host += ":" + port;
  }
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host.find(' ') != std::string::npos) return std::nullopt;
  p.host = host;
  std::string tail = rest.substr(end);
  if (auto h = tail.find('#'); h != std::string::npos) tail = tail.substr(0, h);
  std::string path = tail;
  if (auto q = tail.find('?'); q != std::string::npos) {
    path = tail.substr(0, q);
    p.query = tail.substr(q + 1);
    p.has_query = !p.query.empty();
  }
  p.path = remove_dots(path.empty() ? "/" : path);
  return p;
}

std::string serialize(const Parts& p) {
  std::string out = p.scheme + "://" + p.host + p.path;
  if (p.has_query) out += "?" + p.query;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == ' ') out.replace(i, 1, "%20");
  }
  return out;
}

}  // namespace

std::optional<std::string> resolve_and_normalize(std::string_view base, std::string_view link,
                                                 const core::CrawlConfig&) {
  link = core::trim_unicode_ws(link);
  auto b = parse_absolute(core::trim_unicode_ws(base));
  if (scheme_of(link)) {
    auto p = parse_absolute(link);
    if (!p) return std::nullopt;
    return serialize(*p);
  }
  if (!b) return std::nullopt;
  std::string l(link);
  for (auto& c : l)
    if (c == '\\') c = '/';
  std::string joined;
  if (l.rfind("//", 0) == 0) {
    joined = b->scheme + ":" + l;
  } else if (!l.empty() && l[0] == '/') {
    joined = b->scheme + "://" + b->host + l;
  } else if (!l.empty() && l[0] == '?') {
    joined = b->scheme + "://" + b->host + b->path + l;
  } else if (l.empty() || l[0] == '#') {
    joined = serialize(*b);
  } else {
    std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
    joined = b->scheme + "://" + b->host + dir + l;
  }
  auto p = parse_absolute(joined);
  if (!p) return std::nullopt;
  return serialize(*p);
}

bool parses_as_absolute_url(std::string_view text) {
  auto t = core::trim_unicode_ws(text);
  auto scheme = scheme_of(t);
  if (!scheme) return false;
  static constexpr std::string_view special[] = {"http", "https", "ws", "wss", "ftp"};
  for (auto s : special) {
    if (*scheme == s) {
      auto rest = t.substr(scheme->size() + 1);
      while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
      return !rest.empty() && rest[0] != '?' && rest[0] != '#';
    }
  }
  return true;
}

}  // namespace brinvalk::parse
