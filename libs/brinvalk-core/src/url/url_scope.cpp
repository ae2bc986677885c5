/*
 * Decides whether a URL belongs to the crawled site and whether it should be fetched, from the
 * start URLs, CDN domains, limits and patterns of a crawl configuration. Building a UrlScope
 * reduces the configuration to a list of distinct start sites, and later tests compare a small key
 * of the URL's host and port with that list. Being internal and being crawlable are separate
 * questions: the crawl test accepts a URL on a foreign host when the limits and patterns let it
 * through. The free functions normalise and compare hosts, including host strings that come
 * without a URL record.
 */
#include "brinvalk/core/url/url_scope.hpp"

#include <algorithm>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "url/public_suffix.hpp"
#include "url/url_chars.hpp"

namespace brinvalk::core::url_utils {

namespace {

std::string_view strip_trailing_dots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

std::string_view strip_brackets(std::string_view s) {
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return s;
}

std::string_view strip_www(std::string_view host) {
  return host.size() >= 4 && host.substr(0, 4) == "www." ? host.substr(4) : host;
}

bool is_http(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Same site on hosts already lower-cased and without trailing dots.
bool same_site_hosts(std::string_view a, std::string_view b, bool subdomains) {
  if (a == b) return true;
  a = strip_www(a);
  b = strip_www(b);
  if (a == b) return true;
  if (!subdomains) return false;
  // An address has no parent domain, so this test must come before the registrable domains are
  // compared; otherwise two addresses could be judged by their last parts.
  if (is_ip_address(a) || is_ip_address(b)) return false;
  return registrable_domain(a) == registrable_domain(b);
}

// The domain a cdn_domains entry stands for; "" when nothing is left.
std::string cdn_domain(std::string_view entry) {
  std::string d = ascii_lowercase(trim_unicode_ws(entry));
  if (const auto scheme = d.find("://"); scheme != std::string::npos) d.erase(0, scheme + 3);
  if (const auto slash = d.find('/'); slash != std::string::npos) d.resize(slash);
  std::string_view v = d;
  while (v.substr(0, 2) == "*.") v.remove_prefix(2);
  while (!v.empty() && v.front() == '.') v.remove_prefix(1);
  while (!v.empty() && v.back() == '.') v.remove_suffix(1);
  return ascii_domain(v);
}

std::size_t count_query_pieces(std::string_view query) {
  std::size_t count = 0, start = 0;
  while (true) {
    const auto amp = query.find('&', start);
    const auto end = amp == std::string_view::npos ? query.size() : amp;
    // Empty pieces are not counted: "a=1&&b=2&" gives 2.
    if (end > start) ++count;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return count;
}

}  // namespace

std::string ascii_domain(std::string_view domain) {
  std::string lower = ascii_lowercase(domain);
  const bool ascii = std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Only a bare name is converted: a port or a path would be lost.
  if (ascii || lower.empty() || lower.find_first_of(":/?#@[]\\") != std::string::npos) return lower;
  auto url = Url::parse("http://" + lower + "/");
  // When the parser refuses the name or reads it as something other than a domain, the lower-cased
  // input comes back, so a caller still has text to compare.
  if (!url || url->host_type() != HostType::Domain) return lower;
  return std::string(url->hostname());
}

std::optional<std::string> host_of(const Url& url) {
  if (!url.has_host()) return std::nullopt;
  auto host = strip_trailing_dots(strip_brackets(url.hostname()));
  // A host made only of dots is empty by now and counts as no host.
  if (host.empty()) return std::nullopt;
  return ascii_lowercase(host);
}

std::optional<std::string> host_with_port(const Url& url) {
  auto host = host_of(url);
  if (!host || !url.port()) return host;
  const auto port = std::to_string(*url.port());
  // host_of took the brackets off, so a colon left in the host means IPv6. The brackets go back on
  // to keep the port apart, as in "[::1]:8080"; without a port the bare "::1" is returned above.
  if (host->find(':') != std::string::npos) return "[" + *host + "]:" + port;
  return *host + ":" + port;
}

HostPort split_host_port(std::string_view text) {
  HostPort out;
  std::string_view host = text;
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    const auto digits = text.substr(colon + 1);
    const auto before = text.substr(0, colon);
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && is_ascii_digit(c);
    // The last colon starts a port only if digits follow and the rest has no other colon or ends
    // in ']'. So "[::1]:8080" splits into "::1" and "8080", "::1" stays whole, and "example.com:"
    // keeps its colon in the host.
    if (all_digits && (before.find(':') == std::string_view::npos || (!before.empty() && before.back() == ']'))) {
      host = before;
      out.port = std::string(digits);
    }
  }
  out.host = std::string(strip_brackets(host));
  return out;
}

bool same_site(std::string_view a, std::string_view b, bool subdomains) {
  const auto x = split_host_port(a);
  const auto y = split_host_port(b);
  // Without a scheme no default port can be filled in, so ports are compared as written: "a.com"
  // and "a.com:80" are different sites.
  if (x.port != y.port) return false;
  return same_site_hosts(ascii_lowercase(strip_trailing_dots(x.host)), ascii_lowercase(strip_trailing_dots(y.host)),
                         subdomains);
}

std::optional<Url> parse_start_url(std::string_view text) {
  text = trim_unicode_ws(text);
  if (auto url = Url::parse(text); url && !url->hostname().empty()) return std::move(*url);
  // Text that already has "://" or starts with "//" gets no second attempt, since a prefix would
  // turn its scheme or slashes into part of the host.
  if (text.empty() || text.find("://") != std::string_view::npos || text.substr(0, 2) == "//") return std::nullopt;
  std::string with_scheme = "http://";
  with_scheme.append(text);
  if (auto url = Url::parse(with_scheme)) return std::move(*url);
  return std::nullopt;
}

std::string start_folder(std::string_view path) {
  if (path.empty()) return "/";
  if (path.back() == '/') return std::string(path);
  const auto slash = path.rfind('/');
  const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A dot in the last segment marks a file: "/blog/post.html" gives "/blog/", while "/blog" gives
  // "/blog/". A folder such as "/v1.2" is taken for a file too and gives "/".
  if (last.find('.') != std::string_view::npos)
    return slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash + 1));
  return std::string(path) + "/";
}

UrlScope::UrlScope(const CrawlConfig& config)
    : max_url_length_(config.max_url_length),
      max_query_strings_(config.max_query_strings),
      crawl_subdomains_(config.crawl_subdomains),
      folder_rule_(config.mode == CrawlMode::Site && !config.crawl_outside_start_folder) {
  // A list-mode crawl's start URLs are its list, mostly of a few sites: each
  // site is kept once, or every test would walk the list. Its folder tells
  // sites apart only where the folder rule asks for it: a million listed
  // pages are a million folders.
  std::unordered_set<std::string> seen;
  std::string_view last_origin;  // lists come mostly grouped by site
  for (const auto& text : config.start_urls) {
    if (!folder_rule_) {
      const auto origin = origin_prefix(trim_unicode_ws(text));
      if (!origin.empty() && origin == last_origin) continue;
      last_origin = origin;
    }
    auto url = parse_start_url(text);
    if (!url) continue;
    auto host = host_of(*url);
    if (!host) continue;
    StartSite site;
    site.host = std::move(*host);
    site.port = url->port();
    site.folder = start_folder(url->pathname());
    // The colon is added even without a port. With the folder rule a key reads
    // "example.com:8080/blog/", or "example.com:/blog/" for the default port.
    std::string key = site.host + ":" + (site.port ? std::to_string(*site.port) : std::string());
    if (folder_rule_) key += site.folder;
    if (!seen.insert(std::move(key)).second) continue;
    site.is_ip = is_ip_address(strip_www(site.host));
    site.registrable = registrable_domain(strip_www(site.host));
    starts_.push_back(std::move(site));
  }
  for (const auto& entry : config.cdn_domains)
    if (auto d = cdn_domain(entry); !d.empty()) cdn_domains_.push_back(std::move(d));
  include_ = FullMatchPatterns(config.include);
  exclude_ = FullMatchPatterns(config.exclude);
}

// For http(s) URLs the parser's host is lower-case already, so host_of is a
// view of it; splitting host_with_port would give back that host and port.
UrlScope::SiteKey::SiteKey(const Url& url)
    : host(strip_trailing_dots(strip_brackets(url.hostname()))),
      port(url.port()),
      is_ip(url.host_type() == HostType::Ipv4 || url.host_type() == HostType::Ipv6) {}

bool UrlScope::same_site_as(const StartSite& start, const SiteKey& url) const {
  // The parser drops a scheme's default port, so the http and https forms of a site both have no
  // port here and match each other.
  if (start.port != url.port) return false;
  if (start.host == url.host) return true;
  const auto bare = strip_www(url.host);
  if (strip_www(start.host) == bare) return true;
  if (!crawl_subdomains_ || start.is_ip || url.is_ip) return false;
  // Filled in on first need and kept in the key, so walking many start sites looks the URL's
  // domain up once.
  if (!url.registrable) url.registrable = registrable_domain(bare);
  return start.registrable == *url.registrable;
}

bool UrlScope::is_internal_url(std::string_view text) const {
  auto url = Url::parse(trim_unicode_ws(text));
  return url && is_internal_url(*url);
}

bool UrlScope::is_internal_url(const Url& url) const {
  if (!is_http(url)) return false;
  const SiteKey key(url);
  if (key.host.empty()) return false;
  for (const auto& domain : cdn_domains_) {
    const std::string_view host = key.host;
    if (host == domain) return true;
    // The byte before the suffix must be a dot: "img.cdn.com" belongs to "cdn.com", "notcdn.com"
    // does not. CDN entries are matched without regard to the port.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  for (const auto& start : starts_)
    if (same_site_as(start, key)) return true;
  return false;
}

bool UrlScope::should_crawl_url(std::string_view text) const {
  text = trim_unicode_ws(text);
  // A limit of 0 means no limit. The trimmed text is measured before parsing, while the overload
  // for a parsed Url measures its serialised form.
  if (max_url_length_ != 0 && text.size() > max_url_length_) return false;
  auto url = Url::parse(text);
  return url && should_crawl(*url, text);
}

bool UrlScope::should_crawl_url(const Url& url) const {
  if (max_url_length_ != 0 && url.href().size() > max_url_length_) return false;
  return should_crawl(url, url.href());
}

bool UrlScope::should_crawl(const Url& url, std::string_view text) const {
  if (!is_http(url)) return false;
  if (max_query_strings_) {
    if (auto query = url.query(); query && count_query_pieces(*query) > *max_query_strings_) return false;
  }
  // An empty include list lets everything through, while an exclude match rejects even an included
  // URL. Patterns see `text`, which is the URL as written or its href, depending on the overload.
  if (!include_.empty() && !include_.any_matches(text)) return false;
  if (exclude_.any_matches(text)) return false;
  if (!folder_rule_) return true;

  const SiteKey key(url);
  if (key.host.empty()) return true;
  const auto path = url.pathname();
  bool outside = false;
  for (const auto& start : starts_) {
    if (!same_site_as(start, key)) continue;
    // The start folder binds only the host it was given for; another subdomain of the same site is
    // crawled whole.
    if (crawl_subdomains_ && strip_www(start.host) != strip_www(key.host)) return true;
    if (path.starts_with(start.folder)) return true;
    if (start.folder.size() >= 2) {
      std::string_view bare = start.folder;
      while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
      // The folder "/blog/" also admits the page "/blog", which the prefix test above misses, but
      // not "/blogger".
      if (path == bare) return true;
    }
    outside = true;
  }
  // A URL is refused only if it matched some start site and lay outside the folder of each one it
  // matched. A URL on no start site passes.
  return !outside;
}

// Builds a whole UrlScope for one call, with its start sites and patterns; for many URLs keep one
// UrlScope and ask that.
bool is_internal_url(std::string_view url, const CrawlConfig& config) { return UrlScope(config).is_internal_url(url); }

bool should_crawl_url(std::string_view url, const CrawlConfig& config) {
  return UrlScope(config).should_crawl_url(url);
}

}  // namespace brinvalk::core::url_utils
