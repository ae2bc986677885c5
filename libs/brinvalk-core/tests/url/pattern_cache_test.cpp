/*
 * Checks that compiled patterns are shared, that failures are remembered and that the cache
 * empties itself once it is too full. The cache belongs to the whole process, so the tests compare
 * counters before and after their own calls and use patterns no other test asks for; reusing one
 * would upset the counts.
 */
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brinvalk/core/url/pattern_cache.hpp"

namespace brinvalk::core::url_utils {
namespace {

TEST(PatternCache, KeepsFullMatchAndPlainFormsApart) {
  const auto before = pattern_cache_stats().compilations;
  // Patterns of this test only: the cache is shared by every test of the process.
  const auto full = cached_regex("keep-a|keep-b", true);
  const auto plain = cached_regex("keep-a|keep-b", false);
  ASSERT_TRUE(full && plain);
  EXPECT_NE(full, plain);
  EXPECT_EQ(cached_regex("keep-a|keep-b", true), full);  // the same shared object
  EXPECT_EQ(pattern_cache_stats().compilations, before + 2);

  // The alternation is grouped before the anchors are added.
  EXPECT_TRUE(RE2::PartialMatch("keep-b", *full));
  EXPECT_FALSE(RE2::PartialMatch("xkeep-a", *full));
  EXPECT_TRUE(RE2::PartialMatch("xkeep-a", *plain));
}

TEST(PatternCache, RemembersPatternsThatDoNotCompile) {
  const auto before = pattern_cache_stats().compilations;
  // A pattern that does not compile gives null, and three requests cost one compilation.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cached_regex("(unclosed-remembered", false), nullptr);
  EXPECT_EQ(pattern_cache_stats().compilations, before + 1);
}

TEST(PatternCache, EmptiesItselfOnTheMissAfter4096Entries) {
  bool cleared = false;
  // Other tests may have left entries behind, so the loop watches the count instead of assuming a
  // start at zero. 5000 new patterns are enough to pass the limit even from an empty cache.
  for (int i = 0; i < 5000 && !cleared; ++i) {
    const auto before = pattern_cache_stats().entries;
    cached_regex("fill-" + std::to_string(i), false);
    const auto after = pattern_cache_stats().entries;
    if (before > 4096) {
      EXPECT_EQ(before, 4097u);
      EXPECT_EQ(after, 1u);  // only the entry of this miss
      cleared = true;
    } else {
      EXPECT_EQ(after, before + 1);
    }
  }
  EXPECT_TRUE(cleared);
}

TEST(PatternCache, CompilesOnceWhenThreadsRace) {
  constexpr int kThreads = 8;
  const auto before = pattern_cache_stats().compilations;
  // The barrier releases the threads together, so their first lookups overlap. Each thread writes
  // its own slot, read only after the joins, so no lock is needed.
  std::barrier start(kThreads);
  std::vector<CompiledPattern> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      got[t] = cached_regex("race-[0-9]+/(?<id>\\w+)", true);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(pattern_cache_stats().compilations, before + 1);
  ASSERT_TRUE(got[0]);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

}  // namespace
}  // namespace brinvalk::core::url_utils
