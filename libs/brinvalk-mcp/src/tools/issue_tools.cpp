// The findings of an open crawl: issues with their counts and the crawl's
// health, one issue's URLs page by page, and the accepted findings.
#include <algorithm>

#include <fmt/format.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/accepted.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/query_caches.hpp"
#include "tools/issue_answers.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
using service::OpenCrawlHandle;

// The trimmed tab name, or the whole error text.
tl::expected<std::optional<std::string>, std::string> checked_tab(const std::optional<std::string>& tab) {
  // An absent tab is a success that holds an empty optional, and callers read that as no tab
  // filter; only a tab that was given and does not parse becomes an error.
  if (!tab) return std::nullopt;
  auto parsed = parse_choice<core::TabId>("tab", *tab);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  // The parsed id only proves that the name is valid. The trimmed text is what goes back, because
  // the issue list and catalogue_filters compare tab names as text.
  return std::optional<std::string>(std::string(core::trim_unicode_ws(*tab)));
}

asio::awaitable<ToolOutcome> list_issues(ToolContext c, ListIssuesParams p) {
  auto tab = checked_tab(p.tab);
  if (!tab) co_return tl::unexpected(std::move(tab.error()));
  const std::string id = trimmed(p.crawl_id);
  const std::uint64_t limit = page_limit(p.limit, 100, 300);
  // The job captures the service by value, so it does not lean on this coroutine's locals while it
  // runs elsewhere.
  auto job = [svc = c.service](OpenCrawlHandle& h) {
    return service::queries::summarize_issues(*svc, h);
  };
  auto summary = co_await on_open_crawl(c, id, std::move(job));
  if (!summary) co_return tool_error(summary.error());
  auto health_job = [svc = c.service](OpenCrawlHandle& h) {
    return service::queries::cached_health_summary(*svc, h);
  };
  // Health is read in a second job and may fail without failing the tool: the issue list then goes
  // out with a null health pointer. A failed summary, by contrast, ends the call above.
  auto health = co_await on_open_crawl(c, id, std::move(health_job));
  // The struct is filled by position, so these values must follow the field order of IssueQuery.
  // Offset and limit share a type, and swapping them would still compile. The two casts carry the
  // number over unchanged, so the parameter enums and the analysis enums must number their values
  // alike.
  IssueQuery query{std::move(*tab), p.offset.value_or(0), limit, p.include_fix.value_or(false),
                   p.kind ? std::optional(static_cast<analysis::FilterKind>(*p.kind)) : std::nullopt,
                   p.min_impact ? std::optional(static_cast<analysis::FilterPriority>(*p.min_impact)) : std::nullopt};
  // The pointer is borrowed from `health`, which stays alive in the coroutine frame until the
  // answer is built.
  co_return issue_list_value(id, *summary, health ? health->get() : nullptr, query);
}

asio::awaitable<ToolOutcome> get_issue_urls(ToolContext c, IssueUrlsParams p) {
  const std::string id = trimmed(p.crawl_id);
  const std::string issue = trimmed(p.issue_id);
  const std::uint64_t offset = p.offset.value_or(0);
  const std::uint64_t limit = page_limit(p.limit, 50, 200);
  auto job = [svc = c.service, issue, offset, limit](OpenCrawlHandle& h) {
    return service::queries::issue_url_page(*svc, h, issue, offset, limit);
  };
  auto page = co_await on_open_crawl(c, id, std::move(job));
  if (!page) co_return tool_error(page.error());
  // The lookup gives null for an id that the catalogue does not hold; the description and the fix
  // are then null while the URLs are still listed.
  const auto* def = analysis::find_filter(issue);
  json::Value::Array urls;
  for (const auto& hit : page->hits)
    urls.push_back(json::Value::Object{{"url", hit.url}, {"detail", hit.detail ? json::Value(*hit.detail) : json::Value()}});
  // Counted before `urls` is moved into the answer, since next_offset needs it. With a total of
  // 120, offset 50 and 50 URLs give next_offset 100; offset 100 and 20 URLs reach 120, which is
  // not below the total, so next_offset is null.
  const std::uint64_t returned = urls.size();
  json::Value answer = json::Value::Object{
      {"crawl_id", id},
      {"issue_id", issue},
      {"total", page->total},
      {"offset", offset},
      {"returned", returned},
      {"next_offset", offset + returned < page->total ? json::Value(offset + returned) : json::Value()},
      {"description", def ? json::Value(std::string(def->description)) : json::Value()},
      {"fix", def ? json::Value(std::string(def->fix)) : json::Value()},
      {"urls", std::move(urls)},
  };
  // Runs on the finished answer, so the description and the fix come under the same limit as the
  // URLs and their details.
  truncate_json_strings(answer, 400);
  co_return answer;
}

// After a change of the shelved findings: the cached answers go, the health follows.
asio::awaitable<ToolOutcome> accept_finding(ToolContext c, AcceptFindingParams p) {
  // The rule and the note are checked before the job is made, so bad input is answered without
  // going to the crawl.
  if (auto known = service::accepted::check_finding_rule(p.issue_id); !known) co_return tool_error(known.error());
  auto note = service::accepted::checked_note(p.note.value_or(""));
  if (!note) co_return tool_error(note.error());
  const std::string id = trimmed(p.crawl_id);
  auto job = [svc = c.service, p, note = *note](OpenCrawlHandle& h) {
    // Whatever a successful accept yields is replaced by `true`, which gives the job a plain
    // result type; afterwards only success or error is looked at.
    return service::Result<bool>(service::accepted::accept_finding(*svc, h, p.issue_id, p.url, note).map([] { return true; }));
  };
  auto done = co_await on_open_crawl(c, id, std::move(job));
  if (!done) co_return tool_error(done.error());
  co_return json::Value::Object{{"crawl_id", id}, {"accepted", p.issue_id}, {"url", p.url ? json::Value(*p.url) : json::Value()}};
}

asio::awaitable<ToolOutcome> unaccept_finding(ToolContext c, UnacceptFindingParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto job = [svc = c.service, p](OpenCrawlHandle& h) {
    return service::accepted::remove_acceptance(*svc, h, p.issue_id, p.url);
  };
  auto removed = co_await on_open_crawl(c, id, std::move(job));
  if (!removed) co_return tool_error(removed.error());
  // `restored` passes on what remove_acceptance returned, so the client learns its result and not
  // just that the call went through. A null `url` means that the request named none.
  co_return json::Value::Object{{"crawl_id", id},
                                {"restored", *removed},
                                {"issue_id", p.issue_id},
                                {"url", p.url ? json::Value(*p.url) : json::Value()}};
}

asio::awaitable<ToolOutcome> list_accepted(ToolContext c, CrawlIdParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto job = [](OpenCrawlHandle& h) { return service::accepted::list_accepted(h); };
  auto rows = co_await on_open_crawl(c, id, std::move(job));
  if (!rows) co_return tool_error(rows.error());
  json::Value::Array list;
  for (const auto& a : *rows)
    list.push_back(json::Value::Object{{"rule", a.rule},
                                       {"url", a.url ? json::Value(*a.url) : json::Value()},
                                       {"note", a.note},
                                       {"at", a.at},
                                       {"urls", a.urls}});
  co_return json::Value::Object{{"crawl_id", id}, {"accepted", std::move(list)}};
}

json::Value catalogue_filters(const std::optional<std::string>& tab) {
  // A vector of pairs keeps the tabs in the order in which the catalogue first names them; a map
  // keyed by name would sort them.
  std::vector<std::pair<std::string, json::Value::Array>> groups;
  for (const auto& def : analysis::catalogue()) {
    std::string name(analysis::tab_name(def.tab));
    if (tab && name != *tab) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
    // Growing the vector can move its elements, so `it` is taken anew from emplace, and the
    // `group` reference below is good for this round only.
    if (it == groups.end()) it = groups.emplace(groups.end(), name, json::Value::Array{});
    auto& group = it->second;
    json::Value entry = json::Value::Object{{"id", std::string(def.id)}, {"filter", std::string(def.label)}, {"issue", def.is_issue}};
    // Only issues carry a kind and an impact; for a plain filter both keys are absent, not null.
    if (def.is_issue) {
      entry.set("kind", analysis::kind_text(def.kind));
      entry.set("impact", analysis::priority_text(def.priority));
    }
    group.push_back(std::move(entry));
  }
  json::Value::Array tabs;
  // The filters are moved out of `groups`, which is not read again after this loop.
  for (auto& [name, filters] : groups) tabs.push_back(json::Value::Object{{"filters", std::move(filters)}, {"tab", name}});
  return json::Value::Object{
      {"tabs", std::move(tabs)},
      {"note", "pass crawl_id for live counts; plugin issues appear only with a crawl (tab `plugins`)"}};
}

asio::awaitable<ToolOutcome> list_filters(ToolContext c, ListFiltersParams p) {
  auto tab = checked_tab(p.tab);
  if (!tab) co_return tl::unexpected(std::move(tab.error()));
  // Without a crawl id the answer comes from the catalogue alone: no crawl is needed, there are no
  // counts, and include_empty plays no part.
  if (!p.crawl_id) co_return catalogue_filters(*tab);
  const std::string id = trimmed(*p.crawl_id);
  auto job = [svc = c.service](OpenCrawlHandle& h) { return service::queries::tab_filter_counts(*svc, h); };
  auto counts = co_await on_open_crawl(c, id, std::move(job));
  if (!counts) co_return tool_error(counts.error());
  co_return tab_counts_value(id, *counts, *tab, p.include_empty.value_or(false));
}

}  // namespace

// The parameter type given to each add_tool is the one its handler takes as second argument, so
// the two change together.
void add_issue_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<ListIssuesParams>(bodies, context, "list_issues", list_issues);
  add_tool<IssueUrlsParams>(bodies, context, "get_issue_urls", get_issue_urls);
  add_tool<AcceptFindingParams>(bodies, context, "accept_finding", accept_finding);
  add_tool<UnacceptFindingParams>(bodies, context, "unaccept_finding", unaccept_finding);
  add_tool<CrawlIdParams>(bodies, context, "list_accepted", list_accepted);
  add_tool<ListFiltersParams>(bodies, context, "list_filters", list_filters);
}

}  // namespace brinvalk::mcp::tools
