#pragma once
// The per-page rules: every crawled page is judged once, while the crawl
// runs, and its findings are returned as issues of the catalogue.
//
//   auto issues = rules::check_page(page, config);   // never fails
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/analysis/issue.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::analysis::rules {

// The current time in UTC; the content-age rule reads it once per page.
using Clock = std::function<core::DateTime()>;

// The judging of one page: its record, its crawl's configuration and the
// findings pushed so far.
struct RuleContext {
  RuleContext(const core::PageRecord& page, const core::CrawlConfig& config);

  std::vector<Issue> issues;
  std::optional<std::string> host;  // host_with_port of the page URL
  const core::PageRecord& page;
  const core::CrawlConfig& config;
  std::unordered_set<std::string_view> seen;  // ids pushed so far
  std::uint16_t status = 0;  // the first redirect hop's status, else the fetch status
  bool is_https = false;
  const Clock* clock = nullptr;  // the system clock when null
};

// Adds a finding for the page; the first push of an id wins and later ones
// are dropped with their details. `issue_id` must outlive the context.
void push_issue(RuleContext& ctx, std::string_view issue_id, std::optional<std::string> detail = std::nullopt);

// All findings of one page, in the order the rules push them. An excluded
// page gets none; an external page only its response-code findings.
std::vector<Issue> check_page(const core::PageRecord& page, const core::CrawlConfig& config);
std::vector<Issue> check_page(const core::PageRecord& page, const core::CrawlConfig& config, const Clock& clock);

// The rules on the parsed content of an internal HTML page that answered 2xx.
void check_page_rules(RuleContext& ctx, const core::PageData& data);
// The comparison of the served and the rendered page (part of the above).
void check_javascript_rules(RuleContext& ctx, const core::PageData& data);

// True when a configured exclusion pattern matches the page URL. Patterns
// with "*" or "?" and no regex syntax are globs over the whole URL or over its
// path and query; all others are regexes searched anywhere in the URL. A
// pattern that does not compile never matches. Each pattern text is compiled
// once per process.
bool is_excluded(std::string_view url, const std::vector<std::string>& patterns);
bool is_glob_pattern(std::string_view pattern);

// The URL's host in ASCII lower case, with ":port" when the port is not the
// scheme's default; none when the text is not a URL with a host.
std::optional<std::string> host_with_port(std::string_view url);
// The URL's host without port; none when the text is not a URL with a host.
std::optional<std::string> url_host(std::string_view url);

// The same-site test of links: equal hosts, ports and a leading "www."
// ignored; subdomains in either direction when the crawl includes them.
bool is_same_host_link(const RuleContext& ctx, const core::Link& link);
// The link target begins with "http://" or "https://" (any case, leading white space ignored).
bool is_http_link(const core::Link& link);
bool is_local_host(std::string_view host);

}  // namespace brinvalk::analysis::rules
