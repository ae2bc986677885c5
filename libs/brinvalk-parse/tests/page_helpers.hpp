#pragma once
#include <string>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/parse/parse.hpp"

namespace brinvalk::parse::testing {

inline core::FetchResult html_response(std::string body, std::string url = "https://site.test/dir/page.html") {
  core::FetchResult f;
  f.url = std::move(url);
  f.status = 200;
  f.body = std::move(body);
  f.content_type = "text/html; charset=utf-8";
  return f;
}

// The default configuration without content selectors, so that a test sees
// the whole text unless it sets its own.
inline core::CrawlConfig plain_config() {
  auto c = core::default_crawl_config();
  c.content_exclude_selectors.clear();
  return c;
}

inline core::PageData parse_html(const std::string& html, const core::CrawlConfig& c = plain_config()) {
  return parse_page(html_response(html), c);
}

// The targets of the page's links of one kind, in order.
inline std::vector<std::string> targets(const core::PageData& p, core::LinkKind kind) {
  std::vector<std::string> out;
  for (const auto& l : p.links)
    if (l.kind == kind) out.push_back(l.to);
  return out;
}

}  // namespace brinvalk::parse::testing
