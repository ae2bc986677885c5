#pragma once
// Keyword cannibalisation: indexable pages that target one main keyword in
// one language, each reported against its rivals.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"

namespace brinvalk::analysis::cannibal {

struct CannibalCandidate {
  std::uint64_t key = 0;  // the page's keyword_key
  std::uint32_t page = post::kNoPage;
  auto operator<=>(const CannibalCandidate&) const = default;
};

// The key of a main keyword in a page's declared language: the keyword's
// lower-cased words sorted and joined, after the stop-word language ("en"
// when the language has none) and "|"; never 0.
std::uint64_t keyword_key(std::string_view main_keyword, std::optional<std::string_view> lang);

// Sorts the candidates; every page of a group of two or more equal keys gets
// one finding naming its rivals.
void report_keyword_cannibalisation(std::vector<CannibalCandidate>& candidates, const post::CrawlSnapshot& snapshot,
                                    post::Findings& findings);

}  // namespace brinvalk::analysis::cannibal
