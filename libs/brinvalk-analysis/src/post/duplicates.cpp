/*
 * Finds pages that repeat one another: equal titles, descriptions, keywords and headings first,
 * then exact content copies, then near copies by the distance between their simhash values. The
 * passes share one list of key and page, refilled and sorted for each, and walk its runs of equal
 * keys. The content passes must keep their order, because near copies are sought only among pages
 * not already marked as exact copies. Results go out both as findings and as arrays indexed by
 * page, where kNoPage means no match.
 */
#include "brinvalk/analysis/post/duplicates.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>

#include "near_pairs.hpp"
#include "pair_sort.hpp"

namespace brinvalk::analysis::dup {

using namespace post;

namespace {

using KeyedPage = std::pair<std::uint64_t, std::uint32_t>;

// Calls f(begin, end) for every run of equal keys.
template <class Keyed, class F>
void for_each_group(const std::vector<Keyed>& keyed, F&& f) {
  // Equal keys must already lie side by side, as an unsorted list would split one group into
  // several runs. A key held by a single page still gives a run of length 1, which the callers
  // handle themselves.
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    f(i, j);
    i = j;
  }
}

// The page of a run with the smallest depth, then the smallest index.
std::uint32_t first_by_depth(const std::vector<PageSummary>& pages, const std::vector<KeyedPage>& keyed, std::size_t b,
                             std::size_t e, std::uint32_t skip = kNoPage) {
  // Stays kNoPage when the run holds nothing but skip. Callers pass skip only for runs of two or
  // more, so they can index pages with the result.
  std::uint32_t best = kNoPage;
  for (std::size_t k = b; k < e; ++k) {
    const std::uint32_t p = keyed[k].second;
    if (p == skip) continue;
    if (best == kNoPage || std::tie(pages[p].depth, p) < std::tie(pages[best].depth, best)) best = p;
  }
  return best;
}

std::string shared_detail(std::size_t group) { return "shared with " + std::to_string(group - 1) + " other page(s)"; }

std::string similarity_detail(double similarity, const std::string& url) {
  // nearbyint rounds a tie to the even neighbour.
  return std::to_string(static_cast<long long>(std::nearbyint(similarity * 100.0))) + "% similar to " + url;
}

}  // namespace

// Gives the largest number of differing bits out of 64 that still meets the threshold: for 0.9,
// 0.1 * 64 = 6.4 gives 6, and 1 - 6/64 = 0.90625 is enough. The 1e-9 makes up for a product that
// lands just under a whole number, and the loop steps back down if that admitted one bit too many.
unsigned near_duplicate_distance(double threshold) {
  const double raw = std::floor((1.0 - threshold) * 64.0 + 1e-9);
  const int k = raw < 0 ? 0 : raw > 64 ? 64 : static_cast<int>(raw);
  for (int d = k; d >= 1; --d)
    if (1.0 - d / 64.0 >= threshold) return static_cast<unsigned>(d);
  return 0;
}

unsigned available_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

DuplicateSets find_duplicates(const std::vector<PageSummary>& pages, Findings& findings, double threshold,
                              unsigned workers, NearSearch search) {
  const std::size_t n = pages.size();
  DuplicateSets out{std::vector<std::uint32_t>(n, kNoPage), std::vector<std::uint32_t>(n, kNoPage),
                    std::vector<double>(n, 0.0)};
  std::vector<std::uint8_t> exact_copy(n, 0);
  std::vector<KeyedPage> keyed;
  auto collect = [&](auto&& key_of) {
    keyed.clear();
    for (std::uint32_t p = 0; p < n; ++p) {
      if (!pages[p].has(kFlagCandidate)) continue;
      // A key of 0 is left out, or all pages lacking the field would form one large group.
      if (const std::uint64_t k = key_of(pages[p], p)) keyed.emplace_back(k, p);
    }
    sort_pairs(keyed);
  };

  // Shared fields.
  static constexpr std::pair<std::uint64_t PageSummary::*, std::string_view> kFields[] = {
      {&PageSummary::title_key, "page_titles.duplicate"},   {&PageSummary::description_key, "meta_description.duplicate"},
      {&PageSummary::keywords_key, "meta_keywords.duplicate"}, {&PageSummary::h1_key, "h1.duplicate"},
      {&PageSummary::h2_key, "h2.duplicate"},
  };
  // Plain names rather than a structured binding: clang 14 cannot capture one.
  for (const auto& entry : kFields) {
    const auto field = entry.first;
    const auto id = entry.second;
    collect([field](const PageSummary& s, std::uint32_t) { return s.*field; });
    for_each_group(keyed, [&](std::size_t b, std::size_t e) {
      if (e - b < 2) return;
      for (std::size_t k = b; k < e; ++k) add_issue(findings, id, pages[keyed[k].second].url, shared_detail(e - b));
    });
  }

  // Exact content copies.
  collect([](const PageSummary& s, std::uint32_t) { return s.word_count != 0 ? s.content_key : 0; });
  for_each_group(keyed, [&](std::size_t b, std::size_t e) {
    if (e - b < 2) return;
    const std::uint32_t primary = first_by_depth(pages, keyed, b, e);
    // The primary names the copy nearest to it, never itself.
    const std::uint32_t next = first_by_depth(pages, keyed, b, e, primary);
    for (std::size_t k = b; k < e; ++k) {
      const std::uint32_t p = keyed[k].second;
      if (p != primary) {
        // The primary's own entry stays kNoPage. With copies 4, 7 and 9 at depths 2, 1 and 1, page
        // 7 is primary, 4 and 9 point to it, and the finding for 7 names 9.
        out.duplicate_of[p] = primary;
        exact_copy[p] = 1;
      }
      add_issue(findings, "content.exact_duplicates", pages[p].url,
                "same content as " + pages[p == primary ? next : primary].url);
    }
  });

  // Near copies: identical prints first, one representative each.
  const unsigned bound = near_duplicate_distance(threshold);
  // Leaving exact copies out lets their primary stand for them here.
  collect([&](const PageSummary& s, std::uint32_t p) { return s.word_count > 9 && !exact_copy[p] ? s.simhash : 0; });
  std::vector<std::uint64_t> prints;
  std::vector<std::uint32_t> reps;
  for_each_group(keyed, [&](std::size_t b, std::size_t e) {
    const std::uint32_t rep = first_by_depth(pages, keyed, b, e);
    if (e - b >= 2) {
      for (std::size_t k = b; k < e; ++k) {
        const std::uint32_t p = keyed[k].second;
        if (p == rep) continue;
        out.near_duplicate_of[p] = rep;
        out.near_duplicate_similarity[p] = 1.0;
      }
      out.near_duplicate_of[rep] = first_by_depth(pages, keyed, b, e, rep);
      out.near_duplicate_similarity[rep] = 1.0;
    }
    prints.push_back(keyed[b].first);
    reps.push_back(rep);
  });
  std::vector<KeyedPage>().swap(keyed);

  const std::size_t m = prints.size();
  if (bound > 0 && m >= 2) {
    const unsigned w = std::max(1u, workers ? workers : available_workers());
    std::vector<std::uint64_t> best;
    if (search != NearSearch::AllPairs)
      best = nearest_by_key_tables(prints, reps, bound, w, search == NearSearch::Blocks);
    // Also reached when the key tables return an empty result.
    if (best.empty()) best = nearest_by_all_pairs(prints, reps, bound, w);
    for (std::size_t i = 0; i < m; ++i) {
      const std::uint32_t rep = reps[i];
      // A representative with an identical print keeps its 1.0, since no other print can be
      // nearer.
      if (out.near_duplicate_of[rep] != kNoPage || best[i] == kNoNear) continue;
      // The low half holds the page and the high half the distance: 4 << 32 | 17 means page 17 at
      // 4 bits, so 1 - 4/64 = 0.9375, reported as 94%.
      out.near_duplicate_of[rep] = static_cast<std::uint32_t>(best[i] & 0xFFFFFFFF);
      out.near_duplicate_similarity[rep] = 1.0 - static_cast<double>(best[i] >> 32) / 64.0;
    }
  }

  for (std::uint32_t p = 0; p < n; ++p)
    if (out.near_duplicate_of[p] != kNoPage)
      add_issue(findings, "content.near_duplicates", pages[p].url,
                similarity_detail(out.near_duplicate_similarity[p], pages[out.near_duplicate_of[p]].url));
  return out;
}

}  // namespace brinvalk::analysis::dup
