#include <algorithm>
#include <span>

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/analysis/log_findings.hpp"

namespace brinvalk::analysis::logs {
namespace {

// Whole seconds from a to b, the fraction cut toward zero.
std::int64_t whole_seconds_between(const core::DateTime& a, const core::DateTime& b) {
  const __int128 nanos = (static_cast<__int128>(b.secs) - a.secs) * 1'000'000'000 +
                         (static_cast<__int128>(b.nanos) - static_cast<__int128>(a.nanos));
  return static_cast<std::int64_t>(nanos / 1'000'000'000);
}

}  // namespace

void check_never_hit(const std::unordered_set<std::string>& hit_urls, std::vector<Issue>& issues,
                     const core::PageRecord& page) {
  if (!page.is_internal || page.resource_type != core::ResourceType::Html ||
      page.indexability != core::Indexability::Indexable)
    return;
  if (hit_urls.contains(page.url)) return;
  issues.push_back({"logs.indexable_never_hit", page.url, std::nullopt});
}

core::Status collect_log_issues(StoreReader& reader, StoreWriter& writer) {
  if (auto r = writer.clear_issues("logs."); !r) return r;
  auto record = reader.read_log_import();
  if (!record) return tl::unexpected(record.error());
  if (!*record) return {};

  std::vector<BotHitRow> rows;
  if (auto r = reader.all_bot_hits([&](const BotHitRow& row) {
        rows.push_back(row);
        return true;
      });
      !r)
    return r;

  std::vector<Issue> issues;
  std::unordered_set<std::string> search_urls;
  for (const auto& row : rows) {
    if (row.family == BotFamily::Search) search_urls.insert(row.hit.url);
    const std::string name(bot_display_name(row.hit.bot_id));
    if (row.hit.s4xx > 0 || row.hit.s5xx > 0) issues.push_back({"logs.bot_error", row.hit.url, name});
    if (row.robots_blocked) issues.push_back({"logs.hit_despite_robots", row.hit.url, name});
  }

  std::unordered_set<std::string_view> looked_up;
  for (const auto& row : rows) {
    if (!looked_up.insert(row.hit.url).second) continue;
    auto page = reader.page_record_by_url(row.hit.url);
    if (!page) return tl::unexpected(page.error());
    if (!*page) issues.push_back({"logs.hit_not_in_crawl", row.hit.url, std::nullopt});
  }

  const auto& r = **record;
  if (r.first && r.last && whole_seconds_between(*r.first, *r.last) >= kNeverHitWindowSecs && !search_urls.empty()) {
    if (auto visited = reader.for_each_page_record([&](const core::PageRecord& page) {
          check_never_hit(search_urls, issues, page);
          return true;
        });
        !visited)
      return visited;
  }

  for (std::size_t at = 0; at < issues.size(); at += kIssueWriteChunk) {
    const std::size_t end = std::min(issues.size(), at + kIssueWriteChunk);
    const std::vector<Issue> chunk(std::make_move_iterator(issues.begin() + static_cast<std::ptrdiff_t>(at)),
                                   std::make_move_iterator(issues.begin() + static_cast<std::ptrdiff_t>(end)));
    if (auto w = writer.queue_issues(chunk); !w) return w;
  }
  return {};
}

}  // namespace brinvalk::analysis::logs
