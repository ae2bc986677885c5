#pragma once
// Where a crawl may go: is a URL internal to the crawled site, and may it be
// fetched at all. Answers come from the URL text and the configuration alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/url/pattern_cache.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::core::url_utils {

// The scope rules of one configuration, with its start URLs parsed and its
// patterns taken from the pattern cache once, when the scope is made. The
// crawl keeps one per configuration it uses; it is read-only afterwards and
// may be shared by any number of threads.
class UrlScope {
 public:
  explicit UrlScope(const CrawlConfig& config);

  // On a CDN domain of the configuration (or below one), or on the same site
  // as a start URL.
  bool is_internal_url(std::string_view url) const;
  // Within the length and query limits, matched by the include patterns (if
  // any) and by no exclude pattern, and in site mode inside a start folder.
  bool should_crawl_url(std::string_view url) const;

  // The same tests for a URL already parsed, standing for its own text
  // (href), as LinkNormalizer::resolve_url returns it.
  bool is_internal_url(const Url& url) const;
  bool should_crawl_url(const Url& url) const;

 private:
  struct StartSite {
    std::string host;  // host_of
    std::optional<std::uint16_t> port;
    std::string folder;
    bool is_ip = false;
    std::string registrable;  // registrable_domain of the host after "www."
  };
  // The tested URL's side of the same-site test.
  struct SiteKey {
    explicit SiteKey(const Url& url);
    std::string_view host;  // host_of, which needs no copy for http(s) URLs
    std::optional<std::uint16_t> port;
    bool is_ip;
    mutable std::optional<std::string> registrable;  // computed when first needed
  };
  bool same_site_as(const StartSite& start, const SiteKey& url) const;
  bool should_crawl(const Url& url, std::string_view text) const;

  std::vector<StartSite> starts_;
  std::vector<std::string> cdn_domains_;  // derived, never empty
  FullMatchPatterns include_;
  FullMatchPatterns exclude_;
  std::size_t max_url_length_;
  std::optional<std::uint32_t> max_query_strings_;
  bool crawl_subdomains_;
  bool folder_rule_;  // site mode without crawl_outside_start_folder
};

// One-off forms of UrlScope's tests.
bool is_internal_url(std::string_view url, const CrawlConfig& config);
bool should_crawl_url(std::string_view url, const CrawlConfig& config);

// Two "host[:port]" texts on the same site: equal ports, and equal hosts
// (case and trailing dots aside) or equal once a leading "www." is dropped;
// with `subdomains`, also equal registrable domains (never for IP addresses).
bool same_site(std::string_view a, std::string_view b, bool subdomains);

// eTLD+1 of a host by the Public Suffix List (ICANN and private sections):
// the label before the longest public suffix, with that suffix. A host that
// is itself a suffix or one label comes back whole (lower-cased, without
// trailing dots); IP addresses come back unchanged; "" gives "".
std::string registrable_domain(std::string_view host);

struct HostPort {
  std::string host;  // without brackets
  std::optional<std::string> port;
  bool operator==(const HostPort&) const = default;
};
// Splits "host:port", "[v6]:port" or a bare host; brackets are removed.
HostPort split_host_port(std::string_view text);

// A start URL as typed by a user: an absolute URL with a host, or, for a text
// without a scheme such as "site.test/shop/" or "localhost:8080", the same
// text after "http://". nullopt when neither works.
std::optional<Url> parse_start_url(std::string_view text);

// The folder a start path stands for: "/shop/" for "/shop/", "/shop/index.html"
// and "/shop"; "/" for "/release-1.2" and "".
std::string start_folder(std::string_view path);

// A domain as a user writes it, in the form URL hosts have: a Unicode name
// in its ASCII (IDNA) form, so "bücher.example" can match the parsed host
// "xn--bcher-kva.example". ASCII text and text that is no valid domain come
// back ASCII lower-cased.
std::string ascii_domain(std::string_view domain);

// The URL's host without brackets and trailing dots, ASCII lower-cased.
std::optional<std::string> host_of(const Url& url);
// host_of, then ":port" for a non-default port (IPv6 then in brackets).
std::optional<std::string> host_with_port(const Url& url);

}  // namespace brinvalk::core::url_utils
