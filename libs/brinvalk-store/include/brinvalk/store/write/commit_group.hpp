#pragma once
// What an open transaction of grouped writes (CrawlStore::set_commit_interval)
// holds besides its rows in the file: what to queue again should its commit
// fail, and the counts and known ids to take on once it succeeds.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "brinvalk/store/records.hpp"
#include "brinvalk/store/write/list_moves.hpp"
#include "brinvalk/store/write/pending.hpp"
#include "brinvalk/store/write/row_units.hpp"

namespace brinvalk::store::write {

// A frontier row the group moved to in progress: the crawl holds its URL
// whether or not the group commits.
struct ClaimedRow {
  std::int64_t url_id = 0;
  std::int64_t depth = 0;
};

struct CommitGroup {
  std::chrono::steady_clock::time_point began;
  std::int64_t written_at_begin = 0;  // log pages the writer had written
  std::vector<PendingWrites> batches;
  std::uint64_t weight = 0;  // of the batches
  std::uint64_t bytes = 0;   // held by the batches and the frontier writes
  std::vector<FrontierEntry> entries;
  std::vector<std::string> done_urls;
  std::vector<ClaimedRow> claims;
  std::uint64_t frontier_units = 0;  // row_units of entries and done_urls
  std::vector<std::int64_t> known_ids;
  // What the group added to the handle's counts, which change at once and
  // are undone should the group fail.
  std::uint64_t new_pages = 0;
  std::int64_t queued = 0;
  std::int64_t in_progress = 0;
  // Moved in: the caller's lists are not used again.
  void keep_frontier_writes(std::vector<FrontierEntry>&& added, std::vector<std::string>&& done) {
    for (const auto& e : added) {
      frontier_units += row_units(e.url.size());
      bytes += sizeof(e) + text_bytes_held(e.url);
    }
    for (const auto& u : done) {
      frontier_units += row_units(u.size());
      bytes += sizeof(u) + text_bytes_held(u);
    }
    append(entries, std::move(added));
    append(done_urls, std::move(done));
  }
  void count(std::uint64_t pages, std::int64_t queued_change, std::int64_t in_progress_change) {
    new_pages += pages;
    queued += queued_change;
    in_progress += in_progress_change;
  }
};

// Frontier writes of a group whose commit failed, written again by the next
// group before anything else.
struct GroupRetry {
  std::vector<FrontierEntry> entries;
  std::vector<std::string> done_urls;
  // Claimed again in the next group: a claim undone while the crawl holds
  // its URL would hand that URL out a second time.
  std::vector<ClaimedRow> claims;
  std::uint64_t frontier_units = 0;  // row_units of entries and done_urls
  bool empty() const { return entries.empty() && done_urls.empty() && claims.empty(); }
};

}  // namespace brinvalk::store::write
