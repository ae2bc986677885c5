// Hosts of page and link URLs, and the same-site test of links.
#include <charconv>

#include "brinvalk/core/url/url_utils.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

// Reads host and port from URLs and decides whether a link stays on the page's site. host_port_of
// tries a plain text scan first and falls back to the URL parser, and both must give the same form
// or equal hosts would compare as different. host_with_port joins the pair into the text kept in
// the context, which split_host_port takes apart again for same_host.
bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// True for empty text, so callers rule that out first.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Most link targets are serialised http(s) URLs with a plain lower-case
// domain or a dotted-quad address (a site served from 127.0.0.1); their host
// and port can be read off the text. Anything the URL parser could treat
// differently (IDNA labels, other IPv4 forms, odd hyphens or dots,
// credentials, large ports) returns none and takes the full parser.
std::optional<HostPort> fast_host_port(std::string_view s) {
  std::size_t p;
  std::uint16_t default_port;
  if (s.starts_with("https://")) p = 8, default_port = 443;
  else if (s.starts_with("http://")) p = 7, default_port = 80;
  else return std::nullopt;
  std::size_t q = p;
  while (q < s.size() && is_host_char(s[q])) ++q;
  const std::string_view host = s.substr(p, q - p);
  if (host.empty() || host.size() > 253) return std::nullopt;
  std::string_view last;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // A trailing dot, as in "example.com.", leaves an empty last label and is refused here.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        label.find("--") != std::string_view::npos)
      return std::nullopt;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A numeric last label makes the host an IPv4 address to the parser, so "10.1" must not pass as
  // a domain.
  if (last.starts_with("0x") || (all_digits(last) && !core::url_utils::is_serialized_ipv4(host))) return std::nullopt;
  HostPort hp{std::string(host), std::nullopt};
  if (q == s.size() || s[q] == '/' || s[q] == '?' || s[q] == '#') return hp;
  if (s[q] != ':') return std::nullopt;
  std::size_t r = q + 1;
  while (r < s.size() && s[r] >= '0' && s[r] <= '9') ++r;
  if (r - q - 1 > 5 || (r < s.size() && s[r] != '/' && s[r] != '?' && s[r] != '#')) return std::nullopt;
  if (r == q + 1) return hp;  // an empty port is no port
  unsigned port = 0;
  std::from_chars(s.data() + q + 1, s.data() + r, port);
  if (port > 65535) return std::nullopt;
  if (port != default_port) hp.port = static_cast<std::uint16_t>(port);
  return hp;
}

}  // namespace

std::optional<HostPort> host_port_of(std::string_view url) {
  if (auto fast = fast_host_port(url)) return fast;
  auto parsed = core::Url::parse(url);
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return std::nullopt;
  return HostPort{core::ascii_lowercase(parsed->hostname()), parsed->port()};
}

std::optional<std::string> host_with_port(std::string_view url) {
  auto hp = host_port_of(url);
  if (!hp) return std::nullopt;
  if (hp->port) hp->host += ":" + std::to_string(*hp->port);
  return std::move(hp->host);
}

std::optional<std::string> url_host(std::string_view url) {
  auto hp = host_port_of(url);
  if (!hp) return std::nullopt;
  return std::move(hp->host);
}

// The result points into the text, which must outlive it. "example.com:8080" and "[::1]:8080" are
// split; "[::1]" and "::1" stay whole, as their last colon belongs to the address.
SiteHost split_host_port(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = text.substr(colon + 1), host = text.substr(0, colon);
    if (!port.empty() && all_digits(port) && (host.find(':') == std::string_view::npos || host.ends_with(']')))
      return {host, port};
  }
  return {text, std::nullopt};
}

bool same_host(const SiteHost& site, const HostPort& link, bool subdomains) {
  // Both or neither must have a port, which also makes reading the link's port below valid.
  if (site.port.has_value() != link.port.has_value()) return false;
  if (site.port && *site.port != std::to_string(*link.port)) return false;
  auto strip_www = [](std::string_view h) { return h.starts_with("www.") ? h.substr(4) : h; };
  const std::string_view a = strip_www(site.host), b = strip_www(link.host);
  if (a == b) return true;
  if (!subdomains) return false;
  auto is_sub = [](std::string_view sub, std::string_view parent) {
    // The dot keeps "notexample.com" from passing as a subdomain of "example.com": the character
    // before the suffix is "t". The size test keeps the index in range.
    return sub.size() > parent.size() && sub.ends_with(parent) && sub[sub.size() - parent.size() - 1] == '.';
  };
  // Either side may be the parent, but siblings such as a.example.com and b.example.com do not
  // match.
  return is_sub(a, b) || is_sub(b, a);
}

bool is_same_host_link(const RuleContext& ctx, const core::Link& link) {
  if (!ctx.host) return false;
  const auto target = host_port_of(link.to);
  if (!target) return false;
  return same_host(split_host_port(*ctx.host), *target, ctx.config.crawl_subdomains);
}

bool is_http_link(const core::Link& link) {
  std::string_view to = link.to;
  std::size_t i = 0;
  while (i < to.size()) {  // leading white space, whole characters
    // Decoding moves next, not i, so the first character that is not white space stays in the
    // text.
    std::size_t next = i;
    if (!core::is_unicode_whitespace(core::utf8_next(to, next))) break;
    i = next;
  }
  to.remove_prefix(i);
  return core::istarts_with_ascii(to, "http://") || core::istarts_with_ascii(to, "https://");
}

bool is_local_host(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  // Expects a lower-case host without a port, as url_host returns it: "localhost:3000" would not
  // match.
  return host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" || host == "::1" ||
         host.ends_with(".localhost") || host.starts_with("127.");
}

}  // namespace brinvalk::analysis::rules
