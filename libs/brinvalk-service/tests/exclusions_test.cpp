/*
 * Pins down how exclude patterns are read, refused and merged. A pattern is compiled as a regex or
 * as a wildcard depending on its text, and a set built from such patterns is then asked about
 * whole URLs.
 */
#include <gtest/gtest.h>

#include "brinvalk/service/exclusions.hpp"

namespace brinvalk::service::queries {
namespace {

TEST(ExclusionPatterns, MatchAnywhereAsRegexOrWildcard) {
  struct Case {
    std::string pattern;
    std::string url;
    bool excluded;
  };
  const std::vector<Case> cases = {
      {"*.pdf", "https://a.test/a.pdf?download=1", true},
      {"*.pdf", "https://a.test/apdf", false},
      {"/wp-admin/", "https://a.test/wp-admin/edit.php", true},
      {"/wp-admin/", "https://a.test/wp-admin", false},
      {"/wp-login.php", "https://a.test/wp-loginXphp", true},  // a regex: the dot matches anything
      {"/page?", "https://a.test/pages", true},               // wildcard: ? is one character
      {"/page?", "https://a.test/page", false},
      {"^https://a.test/x?$", "https://a.test/", true},  // regex syntax: ? keeps its meaning
      {"  /cart  ", "https://a.test/cart/1", true},
      {"/CART", "https://a.test/cart", false},
      {"(?i)/CART", "https://a.test/cart", true},
  };
  for (const auto& c : cases) {
    auto set = build_exclusion_set({c.pattern});
    ASSERT_TRUE(set) << c.pattern << ": " << set.error().message;
    EXPECT_EQ(set->is_excluded(c.url), c.excluded) << c.pattern << " on " << c.url;
  }
  // A set without patterns excludes nothing.
  EXPECT_FALSE(ExclusionSet{}.is_excluded("https://a.test/wp-admin/"));
}

TEST(ExclusionPatterns, BlankAndBrokenPatternsAreRefused) {
  auto blank = compile_exclude_pattern(" \t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "empty exclude pattern");
  EXPECT_EQ(blank.error().kind, ServiceErrorKind::InvalidInput);
  // One broken pattern fails the whole set, even beside a good one.
  auto broken = build_exclusion_set({"/ok", "/a(b"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message.rfind("invalid pattern: ", 0), 0u) << broken.error().message;
}

TEST(ExclusionPatterns, CrawlPatternsJoinTheSettingsOnesWithoutRepeatsOrBlanks) {
  auto got = gather_exclusion_patterns({"/wp-admin/", " "}, {"/wp-admin/", "/x", "/x ", ""});
  // Repeats are found by exact text, so "/x " stays next to "/x" although compiling would trim it.
  EXPECT_EQ(got, (std::vector<std::string>{"/wp-admin/", "/x", "/x "}));
}

}  // namespace
}  // namespace brinvalk::service::queries
