#pragma once
// Internal link opportunities: a page whose text mentions another page's main
// keyword without linking to it gets a proposed link, and each target page
// one finding that counts the pages mentioning it without a link.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/link_graph.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::analysis::opportunities {

using store::LinkOpportunity;

inline constexpr std::size_t kMaxCandidatesPerSource = 5;
inline constexpr std::size_t kMaxPerTarget = 50;
inline constexpr std::uint64_t kMaxKeptTotal = 200000;
inline constexpr std::uint32_t kMaxMentions = 500;
inline constexpr std::uint64_t kCommonKeywordMinPages = 200;
inline constexpr std::uint64_t kCommonKeywordShare = 20;
inline constexpr std::size_t kContextBudget = 200;

inline constexpr char kSepSpace = 0x20;
inline constexpr char kSepBreak = 0x01;

struct WordSpan {
  std::size_t norm_start = 0;  // in the normalised string
  std::size_t text_start = 0;  // in the page text
  std::size_t text_end = 0;
};

// A page text as lower-case words with one separator byte between them:
// kSepBreak where a sentence end, a line break or a number stands between
// two words, kSepSpace otherwise.
struct NormalisedText {
  std::string text;
  std::vector<WordSpan> words;
};
NormalisedText normalise_text(std::string_view page_text);

// The words of [start, end) rejoined with single spaces.
std::string anchor_text(std::string_view page_text, std::size_t start, std::size_t end);
// The sentence around [start, end), cut to about 200 characters with "…".
std::string context_text(std::string_view page_text, std::size_t start, std::size_t end);

// Streams every page record once more; the store's error ends the phase.
core::Result<std::vector<LinkOpportunity>> find_link_opportunities(const post::CrawlSnapshot& snapshot,
                                                                   const graph::LinkGraph& graph,
                                                                   store::CrawlStore& store, post::Findings& findings);

}  // namespace brinvalk::analysis::opportunities
