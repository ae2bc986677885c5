#pragma once
// Internal link opportunities: a page whose text mentions another page's main
// keyword without linking to it gets a proposed link, and each target page
// one finding that counts the pages mentioning it without a link.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/post/aho_corasick.hpp"
#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/link_graph.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/store/seams.hpp"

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

// Where a page's text names a keyword: the part of a scan that depends on
// that page alone, so pages can be searched side by side.
struct PageMentions {
  struct Mention {
    std::uint32_t pattern = 0;  // the keyword
    std::size_t text_start = 0, text_end = 0;  // its words in the page text
  };
  std::uint32_t source = post::kNoPage;  // none: the page is not scanned
  std::vector<Mention> mentions;
};

// The keywords of a snapshot's candidate pages and their matcher. They need
// no link graph, so they can be made while the links are read.
struct OpportunityKeywords {
  // Longer keywords are left out. A keyword is two to five words; one of
  // megabytes (a title that is one endless word) is no phrase to link with,
  // and the matcher would hold a state for each of its bytes (14 GB for 40
  // titles of 5 MB).
  static constexpr std::size_t kMaxKeywordBytes = 512;

  std::vector<std::vector<std::uint32_t>> targets;  // the pages of each keyword
  core::Result<AhoCorasick> matcher = core::unexpected(core::CoreError::other("no keywords made"));

  static OpportunityKeywords of(const post::CrawlSnapshot& snapshot);
};

// The phase for a caller that streams the page records itself: every record
// goes through scan_page, then results() gives the rows and the findings.
// scan_page is find_mentions, which may run on any thread, then
// take_mentions, which must see the records one at a time, in order.
class OpportunityScan {
 public:
  // Builds the keyword matcher; when that fails, a warning is logged and the
  // scan finds nothing.
  OpportunityScan(const post::CrawlSnapshot& snapshot, const graph::LinkGraph& graph);
  OpportunityScan(const post::CrawlSnapshot& snapshot, const graph::LinkGraph& graph, OpportunityKeywords keywords);
  ~OpportunityScan();
  OpportunityScan(const OpportunityScan&) = delete;
  OpportunityScan& operator=(const OpportunityScan&) = delete;

  // Always true (go on).
  bool scan_page(const core::PageRecord& record);
  PageMentions find_mentions(const core::PageRecord& record) const;
  // `record` is the one its mentions were found in.
  void take_mentions(const PageMentions& found, const core::PageRecord& record);
  std::vector<LinkOpportunity> results(post::Findings& findings);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Streams every page record once more; the store's error ends the phase.
core::Result<std::vector<LinkOpportunity>> find_link_opportunities(const post::CrawlSnapshot& snapshot,
                                                                   const graph::LinkGraph& graph,
                                                                   store::StoreReadSeam& store, post::Findings& findings);

}  // namespace brinvalk::analysis::opportunities
