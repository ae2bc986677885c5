#pragma once
// The post-crawl analysis of one finished crawl: it reads the crawl through
// the store, builds the snapshot, runs the phases in their fixed order and
// writes the derived page fields, the findings and the link opportunities
// back. Progress goes out as (phase, percent): "pages" 0 to 25, "links" 25,
// "duplicates" 50, "structure" 65, "opportunities" 66, "pages-write" 75 to
// 95, "issues" 95, "done" 100.
//
//   auto st = post::run_post_analysis(store, store, config, [](std::string_view phase, float pct) { ... });
#include <array>
#include <string_view>

#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::analysis::post {

// The issue ids whose stored findings belong to this analysis: every run
// replaces the findings under these prefixes.
extern const std::array<std::string_view, 58> kPostIssueIds;

// The columns of the pages' rows the write-back may change; their sort
// indexes are best made after it, the others' may be made before.
extern const std::array<std::string_view, 13> kWrittenPageColumns;

// Whether the analysis in a phase of this name only reads the store.
bool reads_only(std::string_view phase);

// Runs synchronously on the calling thread; the progress callback is called
// from it. Fails only with the store's errors, unchanged. The old findings
// under kPostIssueIds, the new findings and the link opportunities are
// replaced in one transaction.
core::Status run_post_analysis(store::StoreReadSeam& reader, store::StoreWriteSeam& writer, const core::CrawlConfig& config,
                               const Progress& progress);

}  // namespace brinvalk::analysis::post
