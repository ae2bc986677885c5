#pragma once
// Page processing: what the crawl stores for one fetched URL (record, link
// rows, issue rows) and which URLs it leads to.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/crawler/context.hpp"
#include "brinvalk/crawler/store_seam.hpp"

namespace brinvalk::crawler::process {

// One processed page as the writer takes it.
struct PageResult {
  core::PageRecord record;
  std::vector<core::Link> links;
  std::vector<core::Issue> issues;
};

struct ProcessedPage {
  PageResult page;
  std::vector<FrontierEntry> next_urls;  // in link order, without repeats
};

// Whether the run has already queued a URL at this depth or a shallower
// one; such links are left out of the next URLs at once.
using KnownUrl = std::function<bool(std::string_view url, std::uint32_t depth)>;

// `scope` is Crawl or CheckOnly. `blocked`: refused by robots.txt and the
// refusal obeyed (nothing was fetched); `robots_report`: refused but fetched
// all the same. Never fails.
ProcessedPage process_page(const engine::CrawlContext& ctx, const std::string& url, std::uint32_t depth,
                           engine::ScopeDecision scope, core::FetchResult fetch, bool blocked, bool robots_report,
                           const KnownUrl& known = {});

core::ResourceType resource_kind_from_mime(const std::optional<std::string>& content_type, std::string_view url);
core::ResourceType resource_kind_from_path(std::string_view url);

// The directives of every X-Robots-Tag header, in header order: values
// lower-cased (ASCII), split at commas, pieces trimmed, empty ones dropped.
// Agent prefixes stay part of their directive.
std::vector<std::string> x_robots_tag_directives(const core::HeaderList& headers);

}  // namespace brinvalk::crawler::process
