// The per-page entry: exclusion, response codes, then the rules that apply to
// the page's kind.
#include <algorithm>

#include "brinvalk/analysis/redirect_chain.hpp"
#include "brinvalk/core/records/body_refused.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

using core::ResourceType;

// Judges one crawled page and returns its issues. Both check_page overloads end in judge, which
// drops excluded URLs, builds a RuleContext and passes it through the rule groups. The groups
// share that context and report through push_issue, which keeps the first finding for an id.
// Response codes are judged for external pages too; the later groups need an internal page, and
// the HTML rules also a 2xx status and parsed data.
std::string_view error_kind_text(core::FetchErrorKind kind) {
  switch (kind) {
    case core::FetchErrorKind::Dns: return "Dns";
    case core::FetchErrorKind::ConnectionRefused: return "ConnectionRefused";
    case core::FetchErrorKind::Timeout: return "Timeout";
    case core::FetchErrorKind::Tls: return "Tls";
    case core::FetchErrorKind::TooLarge: return "TooLarge";
    case core::FetchErrorKind::BlockedByRobots: return "BlockedByRobots";
    case core::FetchErrorKind::Other: return "Other";
  }
  // Reached when kind holds none of the values listed above.
  return "Other";
}

void check_response_codes(RuleContext& ctx) {
  const core::PageRecord& page = ctx.page;
  // A blocked page gets no status finding. The return ends only this step: judge still runs the
  // scheme and URL rules on an internal page.
  if (page.blocked_by_robots) {
    push_issue(ctx, "response_codes.blocked_by_robots");
    switch (page.resource_type) {
      case ResourceType::Js: case ResourceType::Css: case ResourceType::Image: case ResourceType::Media:
      case ResourceType::Font:
        push_issue(ctx, "response_codes.blocked_resource");
        break;
      default: break;
    }
    return;
  }
  const std::uint16_t s = ctx.status;
  if (is_2xx(s)) {
    push_issue(ctx, "response_codes.success_2xx");
  } else if (s >= 300 && s <= 399) {
    auto chain = structure::walk_redirect_chain(page);
    push_issue(ctx, "response_codes.redirection_3xx",
               chain ? std::optional<std::string>(std::move(chain->final_url)) : std::nullopt);
    // 301 and 308 get only the general redirect finding.
    if (s == 302 || s == 303 || s == 307) push_issue(ctx, "response_codes.redirect_temporary");
  } else if (s >= 400 && s <= 499) {
    push_issue(ctx, "response_codes.client_error_4xx", std::to_string(s));
  } else if (s >= 500 && s <= 599) {
    push_issue(ctx, "response_codes.server_error_5xx", std::to_string(s));
  } else if (s == 0 && page.fetch.redirect_chain.empty()) {
    // A status of 0 counts as no response only without recorded hops. The detail joins kind and
    // message, as in "Timeout: ...", and stays empty when the fetch recorded no error.
    std::optional<std::string> detail;
    if (const auto& err = page.fetch.error) detail = std::string(error_kind_text(err->first)) + ": " + err->second;
    push_issue(ctx, "response_codes.no_response", std::move(detail));
  }
  if (page.is_internal && s != 0 && page.fetch.response_ms > ctx.config.thresholds.slow_response_ms)
    push_issue(ctx, "response_codes.slow_response", count_detail(page.fetch.response_ms, " ms"));
}

void check_size(RuleContext& ctx) {
  const core::PageRecord& page = ctx.page;
  const std::uint64_t size = response_size(page.fetch);
  // Images answer to the configured limit alone, so a 20 MiB image never gets the 15 MiB finding.
  // HTML is left to the page rules.
  if (page.resource_type == ResourceType::Image) {
    if (size > ctx.config.thresholds.image_max_bytes) push_issue(ctx, "images.over_size", count_detail(size, " bytes"));
  } else if (page.resource_type != ResourceType::Html && size > kCrawlerSizeLimit) {
    push_issue(ctx, "validation.resource_over_15mb", count_detail(size, " bytes"));
  }
}

std::vector<Issue> judge(const core::PageRecord& page, const core::CrawlConfig& config, const Clock* clock) {
  // Runs before anything is pushed, so an excluded URL yields an empty list, without even a status
  // finding.
  if (is_excluded(page.url, config.issue_exclude_url_patterns)) return {};

  RuleContext ctx(page, config);
  ctx.clock = clock;
  check_response_codes(ctx);
  // Naming a member in a return would copy the list, hence the explicit move.
  if (!page.is_internal) return std::move(ctx.issues);

  if (ctx.is_https) push_issue(ctx, "security.https");
  else if (page.url.size() >= 7 && core::istarts_with_ascii(page.url, "http://")) push_issue(ctx, "security.http_urls");

  // A fetch that redirected and then failed has status 0 but a chain, and is still judged here.
  if (page.fetch.status != 0 || !page.fetch.redirect_chain.empty()) check_security_rules(ctx);

  // Stays empty for a URL that does not parse; the URL rules run all the same.
  std::optional<core::Url> url;
  if (auto parsed = core::Url::parse(page.url)) url = std::move(*parsed);
  check_url_rules(ctx, url);

  if (is_2xx(ctx.status)) {
    check_size(ctx);
    if (page.resource_type == ResourceType::Html) {
      if (page.data) {
        check_page_rules(ctx, *page.data);
      } else if (core::body_refused_unread(page.fetch)) {
        // Not parsed, as nothing of it was read: its size is all there is to judge.
        check_large_page(ctx);
        check_html_over_limit(ctx);
      }
    }
  }
  return std::move(ctx.issues);
}

}  // namespace

RuleContext::RuleContext(const core::PageRecord& p, const core::CrawlConfig& c)
    : host(host_with_port(p.url)), page(p), config(c) {
  const auto& chain = p.fetch.redirect_chain;
  // The first hop's status wins over the final one. With a chain starting at 301 and a fetch
  // ending in 200, status is 301: the page is reported as a redirect and judge skips its size and
  // HTML rules.
  status = !chain.empty() && chain.front().status != 0 ? chain.front().status : p.fetch.status;
  is_https = core::istarts_with_ascii(p.url, "https://");
  seen.reserve(64);
}

// A repeated id is ignored along with its detail, so the order of calls decides which detail
// survives.
void push_issue(RuleContext& ctx, std::string_view issue_id, std::optional<std::string> detail) {
  if (!ctx.seen.insert(issue_id).second) return;
  ctx.issues.push_back({std::string(issue_id), ctx.page.url, std::move(detail)});
}

std::vector<Issue> check_page(const core::PageRecord& page, const core::CrawlConfig& config) {
  return judge(page, config, nullptr);
}

std::vector<Issue> check_page(const core::PageRecord& page, const core::CrawlConfig& config, const Clock& clock) {
  return judge(page, config, &clock);
}

// Issues are appended, so this order is also the order of the result. check_image_rules files
// accessibility.image_missing_alt before the accessibility group runs, and a later push of that id
// would change nothing.
void check_page_rules(RuleContext& ctx, const core::PageData& data) {
  check_title_rules(ctx, data);
  check_description_rules(ctx, data);
  check_keyword_rules(ctx, data);
  check_heading_rules(ctx, data);
  check_content_rules(ctx, data);
  check_image_rules(ctx, data);
  check_canonical_rules(ctx, data);
  check_directive_rules(ctx, data);
  check_hreflang_rules(ctx, data);
  check_javascript_rules(ctx, data);
  check_link_rules(ctx, data);
  check_amp_rules(ctx, data);
  check_structured_data_rules(ctx, data);
  check_social_rules(ctx, data);
  check_mobile_rules(ctx, data);
  check_accessibility_rules(ctx, data);
  check_performance_rules(ctx, data);
  check_validation_rules(ctx, data);
  check_custom_rules(ctx, data);
  check_readiness_rules(ctx, data);
}

}  // namespace brinvalk::analysis::rules
