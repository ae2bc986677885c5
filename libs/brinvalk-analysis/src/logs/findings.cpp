#include <algorithm>
#include <span>

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/analysis/log_findings.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::analysis::logs {
namespace {

// Whole seconds from a to b, the fraction cut toward zero.
std::int64_t whole_seconds_between(const core::DateTime& a, const core::DateTime& b) {
  const __int128 nanos = (static_cast<__int128>(b.secs) - a.secs) * 1'000'000'000 +
                         (static_cast<__int128>(b.nanos) - static_cast<__int128>(a.nanos));
  return static_cast<std::int64_t>(nanos / 1'000'000'000);
}

}  // namespace

void check_never_hit(const std::unordered_set<std::string_view>& hit_urls, std::vector<Issue>& issues,
                     const core::PageRecord& page) {
  if (!page.is_internal || page.resource_type != core::ResourceType::Html ||
      page.indexability != core::Indexability::Indexable)
    return;
  if (hit_urls.contains(page.url)) return;
  issues.push_back({"logs.indexable_never_hit", page.url, std::nullopt});
}

core::Status collect_log_issues(store::StoreReadSeam& reader, store::StoreWriteSeam& writer) {
  if (auto r = writer.clear_issues("logs."); !r) return r;
  auto record = reader.read_log_import();
  if (!record) return tl::unexpected(record.error());
  if (!*record) return {};

  std::vector<core::BotHit> rows;
  if (auto r = reader.all_bot_hits([&](const core::BotHit& row) {
        rows.push_back(row);
        return true;
      });
      !r)
    return r;

  // Written a chunk at a time as they come: on a large crawl the never-hit
  // pages alone would otherwise all be held at once. A chunk is written the
  // moment it is full, so no write call carries more than a chunk.
  std::vector<Issue> issues;
  const auto write = [&]() -> core::Status {
    if (issues.empty()) return {};
    auto w = writer.queue_issues(issues);
    issues.clear();
    return w;
  };
  const auto add = [&](Issue issue) -> core::Status {
    issues.push_back(std::move(issue));
    return issues.size() < kIssueWriteChunk ? core::Status{} : write();
  };
  // Views of the rows' URLs, which live to the end: a copy of each doubled
  // what the pass holds, and a log of long URLs reaches a gigabyte of them.
  std::unordered_set<std::string_view> search_urls;
  for (const auto& row : rows) {
    if (row.family == BotFamily::Search) search_urls.insert(row.url);
    const std::string name(bot_display_name(row.bot_id));
    if (row.s4xx > 0 || row.s5xx > 0)
      if (auto w = add({"logs.bot_error", row.url, name}); !w) return w;
    if (row.robots_blocked)
      if (auto w = add({"logs.hit_despite_robots", row.url, name}); !w) return w;
  }

  std::unordered_set<std::string_view> looked_up;
  for (const auto& row : rows) {
    if (!looked_up.insert(row.url).second) continue;
    auto page = reader.page_record_by_url(row.url);
    if (!page) return tl::unexpected(page.error());
    if (!*page)
      if (auto w = add({"logs.hit_not_in_crawl", row.url, std::nullopt}); !w) return w;
  }

  const auto& r = **record;
  // A capped import dropped the hits of some URLs: any page may be among them.
  if (!r.urls_capped && r.first && r.last && whole_seconds_between(*r.first, *r.last) >= kNeverHitWindowSecs &&
      !search_urls.empty()) {
    core::Status written;
    std::vector<Issue> found;
    if (auto visited = reader.for_each_page_record([&](const core::PageRecord& page) {
          check_never_hit(search_urls, found, page);
          for (auto& issue : found)
            if (written = add(std::move(issue)); !written) return false;
          found.clear();
          return true;
        });
        !visited)
      return visited;
    if (!written) return written;
  }
  return write();
}

}  // namespace brinvalk::analysis::logs
