// Content analyses of open crawls: one page's keyword grade, the n-grams of
// its pages, what changed between two crawls and a search-result preview.
#include "brinvalk/analysis/serp.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/analyses.hpp"
#include "brinvalk/service/queries.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
using service::OpenCrawlHandle;
using Refusal = tl::unexpected<std::string>;

asio::awaitable<ToolOutcome> content_grade(ToolContext c, ContentGradeParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto job = [url = p.url, keyword = p.keyword](OpenCrawlHandle& h) {
    return service::analyses::grade_page(h, url, keyword ? std::optional<std::string_view>(*keyword) : std::nullopt);
  };
  auto grade = co_await on_open_crawl(c, id, std::move(job));
  if (!grade) co_return tool_error(grade.error());
  if (!*grade) co_return Refusal(p.url + " is not an HTML page of crawl " + p.crawl_id);
  const auto& g = **grade;
  json::Value::Array checks;
  for (const auto& check : g.checks)
    checks.push_back(json::Value::Object{{"id", check.id},
                                         {"status", analysis::keyword::status_word(check.status)},
                                         {"weight", static_cast<std::uint64_t>(check.weight)},
                                         {"detail", check.detail}});
  json::Value::Array related;
  for (const auto& r : g.related) related.emplace_back(r);
  json::Value answer = json::Value::Object{{"url", g.url}, {"keyword", g.keyword ? json::Value(*g.keyword) : json::Value()}};
  answer.set("score", static_cast<std::uint64_t>(g.score));
  answer.set("checks", std::move(checks));
  answer.set("related", std::move(related));
  answer.set("peers", g.peers);
  co_return answer;
}

asio::awaitable<ToolOutcome> ngrams(ToolContext c, NgramsParams p) {
  const std::uint64_t min_n = p.min_n.value_or(1), max_n = p.max_n.value_or(3);
  if (min_n < 1 || min_n > max_n || max_n > 6) co_return Refusal(std::string("require 1 <= min_n <= max_n <= 6"));
  const std::uint64_t limit = page_limit(p.limit, 50, 200);
  analysis::ngrams::NgramOptions options;
  options.source = static_cast<analysis::ngrams::NgramSource>(p.source.value_or(NgramSourceParam::Text));
  options.min_n = min_n;
  options.max_n = max_n;
  options.skip_stopwords = p.skip_stopwords.value_or(true);
  options.min_count = p.min_count.value_or(2);
  options.limit = limit;
  const std::string id = trimmed(p.crawl_id);
  auto job = [options, given = p.urls.value_or(std::vector<std::string>{})](OpenCrawlHandle& h)
      -> service::Result<std::vector<analysis::ngrams::NgramRow>> {
    std::vector<std::string> urls;
    for (const auto& url : given) {
      auto stored = store::url_as_stored(*h.store, url);
      if (!stored) return service::unexpected(service::error::from_store_error(stored.error()));
      urls.push_back(std::move(*stored));
    }
    // Without URLs, every internal HTML page in one pass: a list of a
    // million URLs read one by one took four times as long.
    if (urls.empty()) return service::analyses::internal_html_ngrams(h, options);
    return service::analyses::crawl_ngrams(h, options, urls);
  };
  auto rows = co_await on_open_crawl(c, id, std::move(job));
  if (!rows) co_return tool_error(rows.error());
  json::Value::Array list;
  for (std::size_t i = 0; i < rows->size() && i < limit; ++i) {
    const auto& r = (*rows)[i];
    list.push_back(json::Value::Object{{"ngram", r.ngram}, {"n", r.n}, {"count", r.count}, {"pages", r.pages}});
  }
  const std::uint64_t returned = list.size();
  co_return json::Value::Object{{"crawl_id", id}, {"returned", returned}, {"ngrams", std::move(list)}};
}

asio::awaitable<ToolOutcome> compare_crawls(ToolContext c, CompareParams p) {
  const std::size_t limit = page_limit(p.limit, 25, 200);
  const std::string old_id = trimmed(p.old_crawl_id), new_id = trimmed(p.new_crawl_id);
  auto baseline = service::crawls::get_open_crawl(*c.service, old_id);
  if (!baseline) co_return tool_error(baseline.error());
  auto current = service::crawls::get_open_crawl(*c.service, new_id);
  if (!current) co_return tool_error(current.error());
  auto job = [a = *baseline, b = *current] { return service::analyses::compare_open_crawls(*a, *b); };
  auto compared = service::job_result(co_await c.runtime.run_blocking(std::move(job)));
  if (!compared) co_return tool_error(compared.error());
  const auto& v = *compared;
  auto texts = [&](const std::vector<std::string>& list) {
    json::Value::Array out;
    for (std::size_t i = 0; i < list.size() && i < limit; ++i) out.emplace_back(list[i]);
    return out;
  };
  json::Value::Array by_change, changed;
  for (const auto& [kind, n] : v.counts) by_change.push_back(json::Value::Array{kind, n});
  for (std::size_t i = 0; i < v.changed.size() && i < limit; ++i) {
    json::Value::Array changes;
    for (const auto& e : v.changed[i].changes)
      changes.push_back(json::Value::Object{{"field", e.field}, {"old", e.old_value}, {"new", e.new_value}});
    changed.push_back(json::Value::Object{{"url", v.changed[i].url}, {"changes", std::move(changes)}});
  }
  json::Value answer = json::Value::Object{{"old", old_id}, {"new", new_id}};
  answer.set("counts", json::Value::Object{{"new_urls", static_cast<std::uint64_t>(v.new_urls.size())},
                                           {"removed_urls", static_cast<std::uint64_t>(v.removed_urls.size())},
                                           {"changed", static_cast<std::uint64_t>(v.changed.size())},
                                           {"unchanged", v.unchanged}});
  answer.set("by_change", std::move(by_change));
  answer.set("new_urls", texts(v.new_urls));
  answer.set("removed_urls", texts(v.removed_urls));
  answer.set("changed", std::move(changed));
  answer.set("truncated", v.new_urls.size() > limit || v.removed_urls.size() > limit || v.changed.size() > limit);
  truncate_json_strings(answer, 300);
  co_return answer;
}

asio::awaitable<ToolOutcome> serp_preview(ToolContext c, SerpPreviewParams p) {
  std::string title = p.title.value_or(""), description = p.description.value_or(""), url = p.url.value_or("");
  if (p.crawl_id && p.page_url) {
    const std::string id = trimmed(*p.crawl_id);
    // Looked up by the URL itself: a search for it as text lists the pages
    // that contain it first, and a page behind twenty of them was not found.
    auto job = [url = *p.page_url](OpenCrawlHandle& h) -> service::Result<std::optional<store::PageRow>> {
      auto stored = store::url_as_stored(*h.store, url);
      if (!stored) return service::unexpected(service::error::from_store_error(stored.error()));
      auto row = h.store->page_row_by_url(*stored);
      if (!row) return service::unexpected(service::error::from_store_error(row.error()));
      return std::move(*row);
    };
    auto found = co_await on_open_crawl(c, id, std::move(job));
    if (!found) co_return tool_error(found.error());
    if (!*found) co_return Refusal(*p.page_url + " is not in crawl " + id);
    const auto& row = **found;
    if (title.empty()) title = row.title.value_or("");
    if (description.empty()) description = row.meta_desc.value_or("");
    if (url.empty()) url = row.url;
  }
  if (title.empty() && description.empty())
    co_return Refusal(std::string("give `title` and/or `description`, or `crawl_id` + `page_url`"));
  auto s = analysis::serp::build_serp_preview(title, description, url, core::Thresholds{});
  json::Value answer = json::Value::Object{{"title", s.title}, {"title_truncated", s.title_truncated}};
  answer.set("title_px", static_cast<std::uint64_t>(s.title_px));
  answer.set("description", s.description);
  answer.set("description_truncated", s.description_truncated);
  answer.set("description_px", static_cast<std::uint64_t>(s.description_px));
  answer.set("display_url", s.display_url);
  co_return answer;
}

}  // namespace

void add_content_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<ContentGradeParams>(bodies, context, "content_grade", content_grade);
  add_tool<NgramsParams>(bodies, context, "ngrams", ngrams);
  add_tool<CompareParams>(bodies, context, "compare_crawls", compare_crawls);
  add_tool<SerpPreviewParams>(bodies, context, "serp_preview", serp_preview);
}

}  // namespace brinvalk::mcp::tools
