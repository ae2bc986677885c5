// `issues` and `urls`: the findings of a stored crawl and pages of its URL table.
#include <algorithm>

#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/queries.hpp"
#include "commands/commands.hpp"
#include "commands/crawl_parts.hpp"
#include "commands/on_crawl.hpp"
#include "json/query_forms.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace {

namespace json = core::json;
using service::OpenCrawlHandle;

constexpr std::uint64_t kMaxPageRows = 10000;
// Brings a row limit into 1 to 10000: 0 becomes 1, 250 stays, 50000 becomes 10000. No query here
// can ask for nothing or for an unbounded page.
std::uint64_t clamp_limit(std::uint64_t limit) { return std::clamp<std::uint64_t>(limit, 1, kMaxPageRows); }

// Builds the health object for the JSON output. Callers test html_pages first and give null in its
// place when there are none.
json::Value health_value(const service::health::HealthSummary& h) {
  // Indexed by the numeric value of the grade, so the order must follow that enum, and a new grade
  // needs an entry here.
  static constexpr const char* kLevels[] = {"good", "fair", "poor"};
  json::Value by_tab = json::Value::array();
  // Each tab becomes a two-element array of tab and page count, which keeps the order the summary
  // gives.
  for (const auto& [tab, pages] : h.pages_with_errors_by_tab)
    by_tab.push_back(json::Value(json::Value::Array{json::Value(tab), json::Value(pages)}));
  return json::Value(json::Value::Object{
      {"score", json::Value(unsigned(h.score))},
      {"level", json::Value(kLevels[static_cast<int>(h.grade)])},
      {"pages", json::Value(h.html_pages)},
      {"pages_with_errors", json::Value(h.pages_with_errors)},
      {"by_tab", std::move(by_tab)},
  });
}

// The `issues` form with a finding id: lists the URLs that have this finding. args.id must be set,
// as it is dereferenced without a test; run_issues calls this only when it is.
awaitable<CmdResult> issue_urls(IssuesArgs args, const CliContext& ctx) {
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  auto svc = crawl->svc;
  // Lambdas are named before they are awaited: g++ 12 destroys temporaries
  // of a co_await expression twice.
  auto body = [svc, id = *args.id, limit = args.limit](OpenCrawlHandle& h) {
    // The offset is fixed at 0, so only the first hits up to the limit are shown; the total below
    // tells how many there are.
    return service::queries::issue_url_page(*svc, h, id, 0, clamp_limit(limit));
  };
  auto page = co_await on_crawl(svc, crawl->id, std::move(body));
  if (!page) co_return tl::unexpected(std::move(page.error()));
  if (ctx.json) co_return done(print_json(*page));
  auto table = util::new_table({"URL", "Detail"});
  for (const auto& hit : page->hits) util::table_add_row(table, {hit.url, hit.detail.value_or("")});
  if (auto ok = util::print_table(table, 110); !ok) co_return tl::unexpected(std::move(ok.error()));
  // The count goes to stderr, so stdout holds the table alone when it is piped.
  write_stderr(fmt::format("{} of {} URL(s)\n", page->hits.size(), page->total));
  co_return 0;
}

}  // namespace

awaitable<CmdResult> run_issues(IssuesArgs args, const CliContext& ctx) {
  if (args.id) {
    // Checked before any crawl is opened, so a mistyped id fails early with its own message.
    if (auto known = util::check_finding_id(*args.id); !known) co_return tl::unexpected(std::move(known.error()));
    co_return co_await issue_urls(std::move(args), ctx);
  }
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  auto svc = crawl->svc;
  // Summary and health are two separate on_crawl calls, and either failing ends the command before
  // anything is printed.
  auto summary_body = [svc](OpenCrawlHandle& h) { return service::queries::summarize_issues(*svc, h); };
  auto summary = co_await on_crawl(svc, crawl->id, std::move(summary_body));
  if (!summary) co_return tl::unexpected(std::move(summary.error()));
  // Narrows only the list of findings. The error, notice and improvement counts in the last lines
  // still cover the whole crawl. A kind that matches nothing leaves an empty table.
  if (args.kind) {
    std::erase_if(summary->issues,
                  [&](const service::queries::FilterCount& f) { return analysis::kind_text(f.kind) != *args.kind; });
  }
  auto health_body = [svc](OpenCrawlHandle& h) { return service::health::compute_health_summary(*svc, h); };
  auto health = co_await on_crawl(svc, crawl->id, std::move(health_body));
  if (!health) co_return tl::unexpected(std::move(health.error()));

  if (ctx.json) {
    // The summary is turned into JSON first and health is then added to it as one more key, so
    // both arrive in a single object.
    auto value = json::to_value(*summary);
    if (!value) co_return fail_msg(value.error().message);
    // Without an HTML page that answered there is no health to give, as
    // the crawl list and MCP say: null, not a score of null.
    value->set("health", health->html_pages != 0 ? health_value(*health) : json::Value());
    co_return done(print_json_value(*value));
  }
  auto table = util::new_table({"Kind", "Impact", "Finding id", "Description", "URLs", "%"});
  // Columns count from 0: 4 is "URLs" and 5 is "%", the two numeric ones.
  util::table_right_align(table, 4);
  util::table_right_align(table, 5);
  for (const auto& f : summary->issues)
    util::table_add_row(table, {std::string(analysis::kind_text(f.kind)), std::string(analysis::priority_text(f.impact)),
                                f.id, fmt::format("{}: {}", f.tab_label, f.description), std::to_string(f.count),
                                fmt::format("{:.1f}", f.percent)});
  if (auto ok = util::print_table(table, 90); !ok) co_return tl::unexpected(std::move(ok.error()));
  write_stderr(fmt::format("{} URLs crawled: {} errors, {} notices, {} improvements\n", summary->total_urls,
                           summary->error_count, summary->notice_count, summary->improvement_count));
  // The same test as in the JSON branch: with no HTML pages a score would mean nothing, so the
  // reason is printed instead.
  if (health->html_pages != 0)
    write_stderr(fmt::format("health score {}/100: {} of {} HTML pages have at least one error\n", health->score,
                             health->pages_with_errors, health->html_pages));
  else
    write_stderr(fmt::format("no health score: {}\n", crawl::kNoScoreReason));
  co_return 0;
}

// Arguments are checked first, then the crawl is opened, then one page of rows is read and printed
// as JSON or a table.
awaitable<CmdResult> run_urls(UrlsArgs args, const CliContext& ctx) {
  std::optional<core::TabId> tab;
  std::optional<std::string> filter;
  // Either option alone is enough to need resolving, since the two are looked up together. With
  // neither, tab and filter stay unset and the query isn't narrowed by them.
  if (args.tab || args.filter) {
    auto resolved = util::resolve_tab_filter(args.tab, args.filter);
    if (!resolved) co_return tl::unexpected(std::move(resolved.error()));
    tab = resolved->first;
    filter = std::move(resolved->second);
  }
  if (args.sort)
    if (auto known = util::check_sort_column(*args.sort); !known) co_return tl::unexpected(std::move(known.error()));
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  auto svc = crawl->svc;
  std::uint64_t limit = clamp_limit(args.limit);
  // Runs against the open crawl and returns the rows along with the offset and limit used, so the
  // output can say which page this is.
  auto body = [svc, tab, filter, args, limit](OpenCrawlHandle& h) -> service::Result<forms::UrlRowPage> {
    store::UrlQuery query;
    query.tab = tab;
    query.filter = filter;
    query.search = args.search;
    query.sort = args.sort;
    query.descending = args.desc;
    query.offset = args.offset;
    query.limit = limit;
    auto page = service::queries::query_urls(*svc, h, std::move(query));
    if (!page) return service::unexpected(page.error());
    // The limit given back is the clamped one: a request for 50000 rows reports 10000.
    return forms::UrlRowPage{std::move(page->rows), page->total, args.offset, limit};
  };
  auto page = co_await on_crawl(svc, crawl->id, std::move(body));
  if (!page) co_return tl::unexpected(std::move(page.error()));
  if (ctx.json) co_return done(print_json(*page));
  auto table = util::new_table({"URL", "Status", "Indexability", "Title", "Depth", "Words", "ms"});
  // Right-aligns the numeric columns, counted from 0: Status, Depth, Words and ms.
  for (std::size_t c : {1, 4, 5, 6}) util::table_right_align(table, c);
  for (const auto& r : page->rows)
    util::table_add_row(table, {r.url, std::to_string(r.status),
                                r.indexability == core::Indexability::Indexable ? "Indexable" : "NonIndexable",
                                r.title.value_or(""), std::to_string(r.depth),
                                r.word_count ? std::to_string(*r.word_count) : "", std::to_string(r.response_ms)});
  if (auto ok = util::print_table(table, 72); !ok) co_return tl::unexpected(std::move(ok.error()));
  // Positions are shown from 1. Offset 100 with 50 rows reads "showing 101-150"; a page without
  // rows adds nothing to the offset, so an empty first page reads "0-0".
  write_stderr(fmt::format("showing {}-{} of {}\n", page->offset + (page->rows.empty() ? 0 : 1),
                           page->offset + page->rows.size(), page->total));
  co_return 0;
}

}  // namespace brinvalk::cli::commands
