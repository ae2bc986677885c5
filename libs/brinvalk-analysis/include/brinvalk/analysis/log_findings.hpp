#pragma once
// The findings of the logs tab: bots that got errors, bots that requested
// URLs robots.txt forbids them, hits on URLs the crawl never stored, and
// indexable pages no search bot requested. They replace every earlier
// "logs." finding of the crawl.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/analysis/issue.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::store {
class StoreReadSeam;
class StoreWriteSeam;
}  // namespace brinvalk::store

namespace brinvalk::analysis::logs {

// Below this import window (first to last parsed line) no page counts as
// never hit.
inline constexpr std::int64_t kNeverHitWindowSecs = 7 * 24 * 3600;
inline constexpr std::size_t kIssueWriteChunk = 10'000;

core::Status collect_log_issues(store::StoreReadSeam& reader, store::StoreWriteSeam& writer);

// Adds "logs.indexable_never_hit" for an internal, indexable HTML page whose
// URL no search bot requested.
void check_never_hit(const std::unordered_set<std::string_view>& hit_urls, std::vector<Issue>& issues,
                     const core::PageRecord& page);

}  // namespace brinvalk::analysis::logs
