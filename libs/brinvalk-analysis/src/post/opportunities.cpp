/*
 * Finds pages whose text mentions another page's main keyword without linking to that page. The
 * keywords of candidate pages go into one matcher; each record's text is normalised and matched,
 * and its mentions are then counted and offered to a shortlist per target. Finding mentions is
 * const and leaves the counters alone, while taking them changes counters and shortlists that all
 * records share. Results come last, since they move the shortlisted texts out. When the matcher
 * cannot be built, the scan gives no rows.
 */
#include "brinvalk/analysis/post/opportunities.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "brinvalk/analysis/post/aho_corasick.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::opportunities {

using namespace post;

namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_sentence_end(char c) { return c == '\n' || c == '!' || c == '.' || c == '?'; }

// Characters (Unicode scalar values) of a UTF-8 text.
std::size_t chars(std::string_view s) { return text::char_count(s); }

// Every run of white space as one space; nothing trimmed.
std::string squeeze_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t cp = core::utf8_next(s, i);
    if (core::is_unicode_whitespace(cp)) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      out.append(s.substr(at, i - at));
      in_space = false;
    }
  }
  return out;
}

// The byte offset after the first `n` characters.
std::size_t offset_of_char(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n-- > 0 && i < s.size()) core::utf8_next(s, i);
  return i;
}

// One source page kept for a target, with its texts already cut, as the page record is not kept
// for later.
struct ShortlistEntry {
  std::string anchor;
  std::string context;
  std::uint64_t score = 0;
  std::uint32_t source = kNoPage;
  bool via_redirect = false;
};

// a is weaker than b.
bool weaker(const ShortlistEntry& a, const ShortlistEntry& b) {
  // On equal scores the higher page index is the weaker: of sources 3 and 9 with the same score, 9
  // is dropped first. With this tie rule no two different sources rank equal.
  return a.score < b.score || (a.score == b.score && a.source > b.source);
}
// Heap order that keeps the weakest entry in front.
bool heap_less(const ShortlistEntry& a, const ShortlistEntry& b) { return weaker(b, a); }

// The offsets are bytes of the original page text, not of the normalised one. take_mentions fills
// the fields by position, so their order matters.
struct Candidate {
  std::size_t text_start;
  std::uint32_t target;
  std::size_t text_end;
};

// Holds the snapshot and the graph by reference, so both must outlive it. The vectors sized by
// snap.pages are indexed by page index.
class Phase {
 public:
  Phase(const CrawlSnapshot& snap, const graph::LinkGraph& graph, AhoCorasick matcher,
        std::vector<std::vector<std::uint32_t>> targets_of_pattern)
      : snap_(snap), graph_(graph), matcher_(std::move(matcher)), targets_(std::move(targets_of_pattern)),
        mentions_(snap.pages.size(), 0), unlinked_(snap.pages.size(), 0), seen_at_(snap.pages.size(), 0) {
    // Turns the redirects round, from each page to those that redirect straight to it, so that
    // offer can look them up by target.
    for (std::uint32_t r = 0; r < snap.size(); ++r)
      if (const auto t = snap.pages[r].redirect_index; t != kNoPage) redirect_sources_[t].push_back(r);
  }

  PageMentions find_mentions(const core::PageRecord& record) const;
  void take_mentions(const PageMentions& found, const core::PageRecord& record);
  std::vector<LinkOpportunity> results(Findings& findings);

 private:
  // Whether the page being scanned links to t, within its own run of the
  // sorted hyperlink pairs.
  bool links(std::uint32_t t) const { return std::binary_search(out_.begin(), out_.end(), graph::PagePair{out_source_, t}); }
  // Reads out_ through links(), so take_mentions must have set the run of the same source first.
  void offer(const Candidate& c, std::uint32_t source, std::uint64_t score, std::string_view text);

  const CrawlSnapshot& snap_;
  const graph::LinkGraph& graph_;
  const AhoCorasick matcher_;
  // Indexed by the matcher's pattern number: the pages that have that keyword.
  const std::vector<std::vector<std::uint32_t>> targets_;
  std::vector<std::uint32_t> mentions_;
  std::vector<std::uint32_t> unlinked_;
  std::vector<std::uint64_t> seen_at_;  // the last scanned record that mentioned each target
  std::uint64_t scanned_ = 0;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> redirect_sources_;
  std::unordered_map<std::uint32_t, std::vector<ShortlistEntry>> shortlists_;
  // Entries in all shortlists together. Replacing an entry leaves it unchanged.
  std::uint64_t kept_total_ = 0;
  std::uint32_t out_source_ = kNoPage;
  std::span<const graph::PagePair> out_;
};

std::uint64_t source_score(const std::optional<double>& link_score) {
  // A missing or NaN score ranks lowest, as 0. Others are kept in whole thousandths, so 0.0125
  // becomes 12, and negative ones become 0.
  if (!link_score || std::isnan(*link_score)) return 0;
  const double v = std::max(*link_score, 0.0) * 1000.0;
  // From 2^64 on, the conversion to an integer would be undefined, so it is capped.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

PageMentions Phase::find_mentions(const core::PageRecord& record) const {
  PageMentions out;
  if (!record.data || record.data->text.empty()) return out;
  const auto source = snap_.find_url_or_base(record.url);
  if (!source || !snap_.pages[*source].has(kFlagCandidate)) return out;
  const NormalisedText norm = normalise_text(record.data->text);
  // Returns before the source is set, so such a page is not marked as a source with mentions to
  // take.
  if (norm.words.size() < 2) return out;
  out.source = *source;
  const auto& words = norm.words;
  matcher_.for_each_match(norm.text, [&](const AhoCorasick::Match& m) {
    const auto& s = norm.text;
    // The matcher works on bytes, so a hit must be bounded by separators or the ends of the text:
    // "art" inside "start" is dropped.
    const bool starts_ok = m.start == 0 || s[m.start - 1] == kSepSpace || s[m.start - 1] == kSepBreak;
    const bool ends_ok = m.end == s.size() || s[m.end] == kSepSpace || s[m.end] == kSepBreak;
    if (!starts_ok || !ends_ok) return;
    auto by_norm = [](std::size_t offset, const WordSpan& w) { return offset < w.norm_start; };
    // upper_bound gives the first word that starts after the offset, so the one before it holds
    // the offset. With words at 0, 4 and 9 and a match over [4, 12), offset 4 gives the word at 4
    // and offset 11 the word at 9. The end is exclusive, hence the minus one. The first word
    // starts at 0, so there is always one before.
    const auto first = std::upper_bound(words.begin(), words.end(), m.start, by_norm) - 1;
    const auto last = std::upper_bound(words.begin(), words.end(), m.end - 1, by_norm) - 1;
    out.mentions.push_back({static_cast<std::uint32_t>(m.pattern), first->text_start, last->text_end});
  });
  return out;
}

void Phase::take_mentions(const PageMentions& found, const core::PageRecord& record) {
  if (found.source == kNoPage) return;
  const std::uint32_t source = found.source;
  // Counted up before use, so the first record is number 1 and the zeros in seen_at_ mean not yet
  // seen.
  ++scanned_;
  {
    // The edges must be sorted by source and then target: the first search finds the page's run,
    // and links() searches within it. A page without links gets an empty run.
    const auto& edges = graph_.hyperlink_edges;
    auto first = [](const graph::PagePair& e, std::uint32_t v) { return e.first < v; };
    const auto b = std::lower_bound(edges.begin(), edges.end(), source, first);
    auto e = b;
    while (e != edges.end() && e->first == source) ++e;
    out_source_ = source;
    out_ = std::span<const graph::PagePair>(b, e);
  }
  const std::uint64_t score = source_score(graph_.stats[source].link_score);
  const PageSummary& src = snap_.pages[source];

  std::vector<Candidate> candidates;
  for (const auto& m : found.mentions) {
    for (const std::uint32_t t : targets_[m.pattern]) {
      if (t == source) continue;
      // Pages that share the source's keyword are left out before the counters, so their mentions
      // of each other do not count.
      if (snap_.pages[t].keyword_key == src.keyword_key) continue;
      if (seen_at_[t] == scanned_) continue;  // each target once per record
      seen_at_[t] = scanned_;
      // Mentions count linking pages too, unlinked only the rest. Only the first mention of a
      // target in a record gets this far, and its place in the text is the one kept.
      ++mentions_[t];
      if (links(t)) continue;
      ++unlinked_[t];
      candidates.push_back({m.text_start, t, m.text_end});
    }
  }
  if (candidates.empty()) return;
  // Targets with the fewest inlinks come first, so they are the ones that survive the cut below;
  // the page index settles ties.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    return std::pair{graph_.stats[a.target].inlinks, a.target} < std::pair{graph_.stats[b.target].inlinks, b.target};
  });
  // The counters have been raised already, so a target cut here still counts this page as
  // unlinked.
  if (candidates.size() > kMaxCandidatesPerSource) candidates.resize(kMaxCandidatesPerSource);
  for (const auto& c : candidates) offer(c, source, score, record.data->text);
}

void Phase::offer(const Candidate& c, std::uint32_t source, std::uint64_t score, std::string_view text) {
  auto& list = shortlists_[c.target];
  bool replace = false;
  // A list grows while both limits allow. After that a target with no entries gets none, and one
  // with entries can only swap its weakest for a stronger one.
  if (list.size() < kMaxPerTarget && kept_total_ < kMaxKeptTotal) {
    ++kept_total_;
  } else if (list.empty()) {
    return;
  } else {
    const ShortlistEntry& weakest = list.front();
    // Against a weakest entry of score 12 from source 9, a newcomer with score 12 gets in from
    // source 4 but not from source 20.
    if (!(score > weakest.score || (score == weakest.score && source < weakest.source))) return;
    replace = true;
  }
  // Set when the source links to a page that redirects to the target. Such a source still counts
  // as unlinked; the flag only goes along into the row.
  bool via_redirect = false;
  if (auto it = redirect_sources_.find(c.target); it != redirect_sources_.end())
    for (const std::uint32_t r : it->second)
      if (links(r)) {
        via_redirect = true;
        break;
      }
  // The texts are cut only after the entry has won its place, as most of the work lies in them.
  ShortlistEntry entry{anchor_text(text, c.text_start, c.text_end), context_text(text, c.text_start, c.text_end),
                       score, source, via_redirect};
  if (replace) {
    // pop_heap moves the weakest entry from the front to the back, where it can be dropped.
    std::pop_heap(list.begin(), list.end(), heap_less);
    list.pop_back();
  }
  list.push_back(std::move(entry));
  std::push_heap(list.begin(), list.end(), heap_less);
}

std::vector<LinkOpportunity> Phase::results(Findings& findings) {
  std::uint64_t candidate_pages = 0;
  for (const auto& p : snap_.pages)
    if (p.has(kFlagCandidate)) ++candidate_pages;
  std::vector<std::uint32_t> kept;
  for (const auto& [t, list] : shortlists_) {
    const std::uint64_t m = mentions_[t];
    // The product avoids a division: if the share were 10, then of 1000 candidate pages 100
    // mentions would pass and 101 would be too common.
    const bool common = candidate_pages >= kCommonKeywordMinPages && m * kCommonKeywordShare > candidate_pages;
    if (m <= kMaxMentions && !common && unlinked_[t] > 0) kept.push_back(t);
  }
  // The shortlists come from an unordered map; sorting by page index gives rows and issues a fixed
  // order.
  std::sort(kept.begin(), kept.end());
  std::vector<LinkOpportunity> rows;
  for (const std::uint32_t t : kept) {
    const PageSummary& target = snap_.pages[t];
    const std::string keyword = target.main_keyword.value_or(std::string());
    auto& list = shortlists_[t];
    // Gives up the heap order, and the loop after it empties the texts, so nothing may be offered
    // afterwards.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.source < b.source; });
    for (auto& e : list)
      rows.push_back({snap_.pages[e.source].url, target.url, keyword, std::move(e.anchor), std::move(e.context),
                      e.via_redirect});
    // The number covers every unlinked page, which can be more than the rows kept for the target.
    add_issue(findings, "links.internal_link_opportunities", target.url,
              std::to_string(unlinked_[t]) + " page(s) mention \"" + keyword + "\" without linking");
  }
  return rows;
}

}  // namespace

// Joins the lower-cased words with one separator each and records where every word lies in both
// texts. "Red shoes. Size 9 boots" gives red, space, shoes, break, size, break, boots: the full
// stop and the number each make a break, which a space in a keyword does not match.
NormalisedText normalise_text(std::string_view page_text) {
  NormalisedText out;
  out.text.reserve(page_text.size());
  std::size_t prev_end = 0;
  bool first = true;
  bool gap_break = false, gap_alnum = false;
  // Segments without a letter or digit only make up gaps, which are read
  // from the text: the segmenter passes over them unreported.
  for (const auto& seg : core::words(page_text)) {
    if (!seg.alphabetic) {
      // A number: part of the gap before the next word.
      gap_alnum = true;
      continue;
    }
    if (!first) {
      const std::string_view gap = page_text.substr(prev_end, seg.start - prev_end);
      for (char c : gap) gap_break |= is_sentence_end(c);
      // A sentence end comes first, then words that touch, then a number between them. Other gaps,
      // such as a comma and a space, count as a plain space.
      char sep = gap_break ? kSepBreak : gap.empty() ? kSepSpace : gap_alnum ? kSepBreak : kSepSpace;
      out.text += sep;
    }
    // Recorded after the separator is added, so norm_start is the word's own first byte.
    out.words.push_back({out.text.size(), seg.start, seg.end});
    if (is_ascii(seg.text)) {
      const std::size_t at = out.text.size();
      out.text += seg.text;
      for (std::size_t k = at; k < out.text.size(); ++k) out.text[k] = core::ascii_lower(out.text[k]);
    } else {
      // Lower-casing can change the number of bytes here, which is why page offsets are stored per
      // word and not worked out from the normalised text.
      out.text += text::lowercase_word(seg.text);
    }
    prev_end = seg.end;
    first = false;
    gap_break = gap_alnum = false;
  }
  return out;
}

std::string anchor_text(std::string_view page_text, std::size_t start, std::size_t end) {
  return text::collapse_whitespace(page_text.substr(start, end - start));
}

std::string context_text(std::string_view page_text, std::size_t start, std::size_t end) {
  std::size_t from = 0;
  // Going back from the match, k stops just after the previous sentence end, so that mark stays
  // out, while the loop below takes the closing mark in. Comparing bytes is enough, as ASCII marks
  // never occur inside a longer UTF-8 character.
  for (std::size_t k = start; k > 0; --k)
    if (is_sentence_end(page_text[k - 1])) {
      from = k;
      break;
    }
  std::size_t to = page_text.size();
  for (std::size_t k = end; k < page_text.size(); ++k)
    if (is_sentence_end(page_text[k])) {
      to = k + 1;
      break;
    }
  std::string before = squeeze_spaces(page_text.substr(from, start - from));
  const std::string middle = squeeze_spaces(page_text.substr(start, end - start));
  std::string after = squeeze_spaces(page_text.substr(end, to - end));
  const std::size_t m = chars(middle);
  // What the mention leaves of the budget is shared evenly: with a budget of 160 and a mention of
  // 20 characters, each side gets 70. A mention over the budget is kept whole, with nothing but an
  // ellipsis for any text beside it.
  const std::size_t half = (m <= kContextBudget ? kContextBudget - m : 0) / 2;
  // Cuts by characters, so no UTF-8 sequence is split, and keeps the end nearest the mention. The
  // ellipsis comes on top of the budget.
  if (const std::size_t n = chars(before); n > half)
    before = "\u2026" + before.substr(offset_of_char(before, n - half));
  if (chars(after) > half) after = after.substr(0, offset_of_char(after, half)) + "\u2026";
  return std::string(core::trim_unicode_ws(before + middle + after));
}

struct OpportunityScan::State {
  std::optional<Phase> phase;  // none when the matcher could not be built
};

OpportunityKeywords OpportunityKeywords::of(const CrawlSnapshot& snapshot) {
  // One table entry per distinct keyword of a candidate page, in byte order.
  std::map<std::string_view, std::vector<std::uint32_t>> table;
  for (std::uint32_t p = 0; p < snapshot.size(); ++p) {
    const PageSummary& page = snapshot.pages[p];
    if (page.has(kFlagCandidate) && page.main_keyword && page.main_keyword->size() <= kMaxKeywordBytes)
      table[*page.main_keyword].push_back(p);
  }
  OpportunityKeywords out;
  std::vector<std::string_view> keywords;
  keywords.reserve(table.size());
  out.targets.reserve(table.size());
  // Keywords and targets are pushed in step, because a match's pattern number is used as the index
  // into targets.
  for (auto& [k, t] : table) {
    keywords.push_back(k);
    out.targets.push_back(std::move(t));
  }
  out.matcher = AhoCorasick::build(keywords);
  return out;
}

OpportunityScan::OpportunityScan(const CrawlSnapshot& snapshot, const graph::LinkGraph& graph)
    : OpportunityScan(snapshot, graph, OpportunityKeywords::of(snapshot)) {}

OpportunityScan::OpportunityScan(const CrawlSnapshot& snapshot, const graph::LinkGraph& graph,
                                 OpportunityKeywords keywords)
    : state_(std::make_unique<State>()) {
  if (!keywords.matcher) {
    spdlog::warn("link opportunities skipped: {}", keywords.matcher.error().display());
    return;
  }
  state_->phase.emplace(snapshot, graph, std::move(*keywords.matcher), std::move(keywords.targets));
}

OpportunityScan::~OpportunityScan() = default;

bool OpportunityScan::scan_page(const core::PageRecord& record) {
  take_mentions(find_mentions(record), record);
  return true;
}

PageMentions OpportunityScan::find_mentions(const core::PageRecord& record) const {
  if (!state_->phase) return {};
  return state_->phase->find_mentions(record);
}

// The record must be the one the mentions were found in, since their offsets are used to cut its
// text.
void OpportunityScan::take_mentions(const PageMentions& found, const core::PageRecord& record) {
  if (state_->phase) state_->phase->take_mentions(found, record);
}

std::vector<LinkOpportunity> OpportunityScan::results(Findings& findings) {
  if (!state_->phase) return {};
  return state_->phase->results(findings);
}

core::Result<std::vector<LinkOpportunity>> find_link_opportunities(const CrawlSnapshot& snapshot,
                                                                   const graph::LinkGraph& graph,
                                                                   store::StoreReadSeam& store, Findings& findings) {
  OpportunityScan scan(snapshot, graph);
  // On a store error results is not reached, so no issues are added to the findings.
  if (auto st = store.for_each_page_record([&](const core::PageRecord& r) { return scan.scan_page(r); }); !st)
    return core::unexpected(std::move(st.error()));
  return scan.results(findings);
}

}  // namespace brinvalk::analysis::opportunities
