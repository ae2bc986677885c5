/*
 * Checks how pages with shared fields, equal content or similar content are found, on summaries
 * built by hand instead of a stored crawl. A Detection turns them into a snapshot and runs
 * find_duplicates once in its constructor; the tests then compare the findings, as text lines, and
 * the sets, which are indexed by page position. Small cases pin down which page a finding names.
 * Larger random sets from fixed seeds check that neither the number of workers nor the search
 * method changes the result.
 */
#include "brinvalk/analysis/post/duplicates.hpp"

#include <random>

#include "post_fixture.hpp"

namespace brinvalk::analysis::dup {
namespace {

using namespace post;
using testing::lines;
using testing::summary;

// The 100 words keep a page in the near search, which passes over one of 9 words further down.
PageSummary page(std::string url, std::uint32_t depth = 1) {
  auto s = summary(std::move(url));
  s.depth = depth;
  s.word_count = 100;
  return s;
}

struct Detection {
  CrawlSnapshot snap;
  Findings findings;
  DuplicateSets sets;
  Detection(std::vector<PageSummary> pages, double threshold = 0.9, unsigned workers = 0,
            NearSearch search = NearSearch::Auto)
      : snap(testing::snapshot_of(std::move(pages))) {
    sets = find_duplicates(snap.pages, findings, threshold, workers, search);
  }
  // Positions are looked up by URL, so that tests need not rely on the order in which they passed
  // the pages.
  std::uint32_t at(std::string_view url) const { return testing::index_of(snap, url); }
};

TEST(Duplicates, DistanceBound) {
  // The bound is how many of the 64 print bits may differ: (1 - threshold) * 64, rounded down and
  // held within 0 to 64. 0.9 gives 6.4, so 6; 0.85 gives 9.6, so 9; 1.5 would be negative, so 0.
  const std::pair<double, unsigned> cases[] = {{0.9, 6}, {0.95, 3}, {0.984375, 1}, {1.0, 0}, {1.5, 0},
                                              {0.0, 64}, {-1.0, 64}, {0.85, 9}, {0.90625, 6}};
  for (auto [threshold, bound] : cases) EXPECT_EQ(near_duplicate_distance(threshold), bound) << threshold;
}

TEST(Duplicates, SharedFields) {
  std::vector<PageSummary> pages;
  for (auto u : {"https://s/a", "https://s/b", "https://s/c"}) {
    pages.push_back(page(u));
    pages.back().title_key = 42;
  }
  pages.push_back(page("https://s/d"));  // no title: key 0 never groups
  pages.push_back(page("https://s/e"));
  // The other page with this h2 key is the redirected one below, which does not take part. That
  // leaves a group of one and no finding.
  pages.back().h2_key = 7;
  auto redirected = page("https://s/f");
  // Without this flag a page neither gets a finding nor counts for others: the title pages report
  // 2 others, not 3.
  redirected.flags &= ~kFlagCandidate;
  redirected.title_key = 42;
  redirected.h2_key = 7;
  pages.push_back(redirected);
  const Detection r(pages);
  EXPECT_EQ(lines(r.findings), (std::vector<std::string>{
                                   "page_titles.duplicate|https://s/a|shared with 2 other page(s)",
                                   "page_titles.duplicate|https://s/b|shared with 2 other page(s)",
                                   "page_titles.duplicate|https://s/c|shared with 2 other page(s)",
                               }));
}

TEST(Duplicates, ExactCopiesPointToThePrimaryWhichNamesItsNearestCopy) {
  // Depth picks the primary: of a (3), b (1) and d (2) it is b. The copies name b, and b names d,
  // which is less deep than a.
  auto a = page("https://s/a", 3), b = page("https://s/b", 1), c = page("https://s/c", 1), z = page("https://s/z", 2);
  auto d = page("https://s/d", 2);
  a.content_key = b.content_key = d.content_key = 5;
  c.content_key = z.content_key = 9;
  auto empty = page("https://s/empty");
  empty.content_key = 5;
  // Has the key of the first group, but a page without words is nobody's copy.
  empty.word_count = 0;
  const Detection r({a, b, c, z, d, empty});
  EXPECT_EQ(lines(r.findings), (std::vector<std::string>{
                                   "content.exact_duplicates|https://s/a|same content as https://s/b",
                                   "content.exact_duplicates|https://s/b|same content as https://s/d",
                                   "content.exact_duplicates|https://s/d|same content as https://s/b",
                                   "content.exact_duplicates|https://s/c|same content as https://s/z",
                                   "content.exact_duplicates|https://s/z|same content as https://s/c",
                               }));
  EXPECT_EQ(r.sets.duplicate_of[r.at("https://s/a")], r.at("https://s/b"));
  // The finding on b names d, yet b has no entry here: duplicate_of leads from a copy to its
  // primary, and the primary itself has none.
  EXPECT_EQ(r.sets.duplicate_of[r.at("https://s/b")], kNoPage);
  EXPECT_EQ(r.sets.duplicate_of[r.at("https://s/empty")], kNoPage);
}

TEST(Duplicates, NearCopies) {
  const std::uint64_t base = 0xF0F0F0F0F0F0F0F0ULL;
  auto p = [&](std::string url, std::uint64_t print, std::uint32_t depth = 1, std::uint32_t words = 100) {
    auto s = page(std::move(url), depth);
    s.simhash = print;
    s.word_count = words;
    return s;
  };
  // The default threshold of 0.9 allows 6 bits. base and ~base differ in all 64, so the two
  // families cannot mix. The x pages share one print: x-a names x-b, the first of its equals, and
  // the other two name x-a.
  std::vector<PageSummary> pages = {
      p("https://s/six", base),
      p("https://s/six-off", base ^ 0x3F),             // 6 bits apart
      p("https://s/seven", ~base),
      p("https://s/seven-off", ~base ^ 0x7F),          // 7 bits apart
      p("https://s/nine-words", ~base ^ 0x1, 1, 9),    // too short to take part
      p("https://s/x-a", 0x1234, 1), p("https://s/x-b", 0x1234, 2), p("https://s/x-c", 0x1234, 2),
  };
  // An exact copy is left out of the search; its primary takes part.
  auto copy = p("https://s/six-copy", base ^ 0x1);
  // The shared key makes this page a copy of the primary at depth 0. Taking part, it would be
  // nearer to /six, at 1 bit, than six-off is.
  copy.content_key = 77;
  auto primary = p("https://s/six-primary", 0xAAAA'0000'0000'0000ULL, 0);
  primary.content_key = 77;
  pages.push_back(copy);
  pages.push_back(primary);
  const Detection r(pages);
  EXPECT_EQ(lines(r.findings, "content.near"),
            (std::vector<std::string>{
                "content.near_duplicates|https://s/six|91% similar to https://s/six-off",
                "content.near_duplicates|https://s/six-off|91% similar to https://s/six",
                "content.near_duplicates|https://s/x-a|100% similar to https://s/x-b",
                "content.near_duplicates|https://s/x-b|100% similar to https://s/x-a",
                "content.near_duplicates|https://s/x-c|100% similar to https://s/x-a",
            }));
  // 58 of 64 bits agree, which is 0.90625, shown as 91%. The seven pair reaches 57 / 64 =
  // 0.890625, below the threshold, and stays at 0.0.
  EXPECT_EQ(r.sets.near_duplicate_similarity[r.at("https://s/six")], 0.90625);
  EXPECT_EQ(r.sets.near_duplicate_similarity[r.at("https://s/seven")], 0.0);

  // 1.0 turns the search off: identical prints are still reported.
  const Detection off(pages, 1.0);
  EXPECT_EQ(lines(off.findings, "content.near").size(), 3u);
}

// Pages whose prints are `centres` random prints with fewer than `flips`
// bits flipped; with `scattered_every`, every so many a random print, and
// with `copies_every`, every so many one of 50 exact copies.
std::vector<PageSummary> clustered_pages(std::uint64_t seed, int count, std::size_t centres, int flips,
                                         int scattered_every, int copies_every) {
  // The standard fixes this generator's output for a given seed, and the code takes remainders
  // instead of a distribution, so the pages are the same on each platform.
  std::mt19937_64 rng(seed);
  std::vector<PageSummary> pages;
  std::vector<std::uint64_t> centre(centres);
  for (auto& c : centre) c = rng();
  for (int i = 0; i < count; ++i) {
    auto s = page("https://s/p" + std::to_string(i), static_cast<std::uint32_t>(rng() % 4));
    std::uint64_t print = scattered_every && i % scattered_every == 0 ? rng() : centre[rng() % centre.size()];
    // Draws 0 to flips - 1 flips, so flips must not be 0. A bit drawn twice flips back. With 9,
    // two prints of one cluster are at most 16 bits apart, so pairs fall on both sides of a bound
    // of 6.
    for (int k = 0, n = static_cast<int>(rng() % flips); k < n; ++k) print ^= 1ULL << (rng() % 64);
    s.simhash = print;
    // Keys run from 1 to 50, because 0 means no key and would group nothing.
    if (copies_every && i % copies_every == 0) s.content_key = 1 + rng() % 50;
    pages.push_back(s);
  }
  return pages;
}

TEST(Duplicates, OneWorkerAndEightAgree) {
  const auto pages = clustered_pages(11, 3000, 40, 9, 0, 7);
  const Detection one(pages, 0.9, 1), eight(pages, 0.9, 8);
  EXPECT_EQ(one.sets.near_duplicate_of, eight.sets.near_duplicate_of);
  EXPECT_EQ(one.sets.near_duplicate_similarity, eight.sets.near_duplicate_similarity);
  EXPECT_EQ(one.sets.duplicate_of, eight.sets.duplicate_of);
  EXPECT_EQ(lines(one.findings), lines(eight.findings));
  // Two empty results would agree as well, so a good number of near copies is required.
  EXPECT_GT(lines(one.findings, "content.near").size(), 1000u);
}

// Comparing only the pairs that share a block of bits finds what comparing
// every pair finds, at any threshold: prints in clusters of a few flipped
// bits and scattered ones.
TEST(Duplicates, TheBlockSearchFindsWhatEveryPairFinds) {
  const auto pages = clustered_pages(5, 4000, 60, 14, 5, 0);
  // These stand for bounds of 0, 3, 6, 9, 16 and 32 bits, from identical prints to half the print.
  for (const double threshold : {0.99, 0.95, 0.9, 0.85, 0.75, 0.5}) {
    const Detection all(pages, threshold, 3, NearSearch::AllPairs), blocks(pages, threshold, 3, NearSearch::Blocks),
        chosen(pages, threshold, 3);
    EXPECT_EQ(all.sets.near_duplicate_of, blocks.sets.near_duplicate_of) << threshold;
    EXPECT_EQ(all.sets.near_duplicate_similarity, blocks.sets.near_duplicate_similarity) << threshold;
    EXPECT_EQ(lines(all.findings), lines(blocks.findings)) << threshold;
    // The default search must agree too, whichever method it picks for this many pages and this
    // bound.
    EXPECT_EQ(lines(all.findings), lines(chosen.findings)) << threshold;
    if (threshold == 0.9) EXPECT_GT(lines(all.findings, "content.near").size(), 1000u);
  }
}

TEST(Duplicates, EmptySnapshot) {
  const Detection r({});
  EXPECT_TRUE(r.sets.duplicate_of.empty());
  EXPECT_TRUE(r.findings.empty());
}

}  // namespace
}  // namespace brinvalk::analysis::dup
