#include "tools/crawl_answers.hpp"

#include <cmath>

#include "brinvalk/mcp/answers.hpp"
#include "brinvalk/service/issue_summary.hpp"

namespace brinvalk::mcp::tools {

namespace json = core::json;
using core::CrawlState;

namespace {

json::Value rounded(double v) {
  double r = round_percent(v);
  return std::isfinite(r) ? json::Value(r) : json::Value();
}

}  // namespace

json::Value config_summary_value(const service::crawls::CrawlConfigSummary& c) {
  json::Value::Array urls(c.start_urls.begin(), c.start_urls.end());
  return json::Value::Object{
      {"mode", c.mode == core::CrawlMode::List ? "list" : "site"},
      {"start_urls", std::move(urls)},
      {"render", c.render == core::RenderMode::JavaScript ? "java_script" : "text_only"},
      {"max_urls", c.max_urls ? json::Value(*c.max_urls) : json::Value()},
      {"max_depth", c.max_depth ? json::Value(*c.max_depth) : json::Value()},
      {"threads", static_cast<std::uint64_t>(c.threads)},
  };
}

json::Value crawl_status_value(const service::crawls::OpenCrawlSummary& s) {
  auto word = static_cast<CrawlStateWord>(s.state);
  const auto& created = s.created;
  json::Value v = json::Value::Object{
      {"crawl_id", s.id},
      {"name", s.name},
      {"state", crawl_state_word(word)},
      {"crawled", s.progress.crawled},
      {"queued", std::max(s.progress.queued, s.frontier_remaining)},
      {"errors", s.progress.errors},
      {"urls_per_sec", rounded(s.progress.urls_per_sec)},
      {"elapsed_secs", rounded(s.progress.elapsed_secs)},
      {"config", config_summary_value(s.config)},
      {"file", s.path},
      {"created", created ? json::Value(core::format_instant(*created)) : json::Value()},
      {"resumable", s.resumable},
      {"needs_analysis", s.interrupted_in_analysis},
      {"hint", crawl_status_hint(word, s.interrupted_in_analysis)},
  };
  if (s.last_error) v.set("error", *s.last_error);
  if (s.interrupted) v.set("interrupted", true);
  // Internal pages lost to network errors: the crawl is not whole.
  if (s.progress.network_failures > 0) {
    v.set("network_failures", s.progress.network_failures);
    if (s.state == CrawlState::Finished) v.set("incomplete", true);
  }
  if (s.progress.waiting) v.set("waiting", core::host_wait_text(*s.progress.waiting));
  // A failed plugin hook leaves the crawl finished: the agent reads it here.
  if (!s.failed_hooks.empty()) {
    json::Value::Array failed;
    for (const auto& f : s.failed_hooks)
      failed.push_back(json::Value::Object{{"plugin", f.plugin_id},
                                           {"hook", f.hook},
                                           {"failures", f.failures},
                                           {"error", f.error},
                                           {"switched_off", f.switched_off}});
    v.set("failed_hooks", std::move(failed));
  }
  if (s.progress.sitemaps) v.set("sitemaps", core::sitemap_reading_text(*s.progress.sitemaps));
  return v;
}

std::optional<json::Value> issue_counts_value(const service::Service& service, service::OpenCrawlHandle& crawl,
                                              CrawlState state) {
  if (state == CrawlState::Idle || state == CrawlState::Failed) return std::nullopt;
  auto summary = service::queries::summarize_issues(service, crawl);
  if (!summary) return std::nullopt;
  return json::Value::Object{{"errors", summary->error_count},
                             {"notices", summary->notice_count},
                             {"improvements", summary->improvement_count},
                             {"total_urls", summary->total_urls}};
}

}  // namespace brinvalk::mcp::tools
