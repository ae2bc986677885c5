#pragma once
// Pages that repeat each other: shared titles, descriptions, keywords and
// headings; exact content copies with a primary page; near copies by SimHash
// distance, searched in parallel with the same result for any worker count.
#include <cstdint>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"

namespace brinvalk::analysis::dup {

struct DuplicateSets {
  std::vector<std::uint32_t> duplicate_of;       // primary of the exact group; kNoPage for none
  std::vector<std::uint32_t> near_duplicate_of;  // the nearest other page; kNoPage for none
  std::vector<double> near_duplicate_similarity;  // 1 - d/64, 0.0 without a near duplicate
};

// The largest Hamming distance d with 1 - d/64 at or above the threshold
// (0 disables the search): 0.9 gives 6.
unsigned near_duplicate_distance(double threshold);

// The CPUs this process may run on, at least 1.
unsigned available_workers();

// How the prints near each other are found; both find the same.
enum class NearSearch {
  Auto,      // by blocks unless comparing every pair is as quick
  Blocks,    // only pairs that agree on the bits of one of the tables of blocks (any pair within d does)
  AllPairs,  // every pair compared
};

// `workers` 0 means available_workers().
DuplicateSets find_duplicates(const std::vector<post::PageSummary>& pages, post::Findings& findings,
                              double near_duplicate_similarity, unsigned workers = 0,
                              NearSearch search = NearSearch::Auto);

}  // namespace brinvalk::analysis::dup
