/*
 * Serves an analysis from public vectors that a test fills beforehand, and gathers the issues it
 * queues so that the test can inspect them. Reads walk the vectors front to back and nothing here
 * sorts them, so the test has to fill them in the order the analysis expects. The counters show
 * how the analysis used the store, not just what it left behind.
 */
#pragma once
// A crawl held in memory behind the store interfaces, for the analyses that
// read a whole crawl. Records its writes.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "brinvalk/analysis/store_seams.hpp"

namespace brinvalk::analysis::testing {

class MemoryStore : public StoreReader, public StoreWriter {
 public:
  std::vector<core::PageRecord> pages;  // in page-id order
  std::vector<core::Link> links;
  std::optional<logs::LogImportRecord> log_import;
  std::vector<logs::BotHitRow> bot_hits;  // kept by URL, then bot id

  std::vector<Issue> issues;
  std::vector<std::size_t> queue_calls;  // issues per queue_issues call
  std::size_t page_visits = 0;           // records handed to visitors

  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) override {
    for (const auto& p : pages)
      if (p.url == url) return p;
    return std::nullopt;
  }
  core::Status for_each_page_record(const std::function<bool(const core::PageRecord&)>& visit) override {
    for (const auto& p : pages) {
      // Counted before the visitor runs, so the record at which it stops is included.
      ++page_visits;
      if (!visit(p)) break;
    }
    return {};
  }
  core::Result<std::vector<core::Link>> inlinks_of(std::string_view url) override {
    std::vector<core::Link> out;
    for (const auto& l : links)
      if (l.to == url) out.push_back(l);
    return out;
  }
  core::Result<std::optional<logs::LogImportRecord>> read_log_import() override { return log_import; }
  core::Status all_bot_hits(const std::function<bool(const logs::BotHitRow&)>& visit) override {
    for (const auto& h : bot_hits)
      if (!visit(h)) break;
    return {};
  }
  core::Status queue_issues(const std::vector<Issue>& list) override {
    queue_calls.push_back(list.size());
    // An issue with the same id, URL and detail as a held one is dropped, also within one list. A
    // missing detail equals an empty one. queue_calls has already recorded the full length of the
    // list, duplicates included.
    std::set<std::tuple<std::string, std::string, std::string>> held;
    for (const auto& i : issues) held.emplace(i.issue_id, i.url, i.detail.value_or(""));
    for (const auto& i : list)
      if (held.emplace(i.issue_id, i.url, i.detail.value_or("")).second) issues.push_back(i);
    return {};
  }
  core::Status clear_issues(std::optional<std::string_view> prefix) override {
    // Without a prefix every issue goes.
    std::erase_if(issues, [&](const Issue& i) { return !prefix || i.issue_id.starts_with(*prefix); });
    return {};
  }
};

}  // namespace brinvalk::analysis::testing
