/*
 * Puts include, exclude and rewrite patterns into a default crawl config and checks that
 * url_pattern_error names the first one that does not compile, or gives nothing when all do.
 */
#include "brinvalk/core/config/url_patterns.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core {
namespace {

TEST(UrlPatterns, FirstPatternThatDoesNotCompile) {
  struct Case {
    std::vector<std::string> include, exclude;
    std::vector<StringPair> rewrite;
    std::optional<std::string> pattern;  // the one named, none when all compile
  };
  const Case cases[] = {
      {{".*/blog/.*", "(?<name>x)"}, {".*\\?sort=.*"}, {{"^http://", "https://"}}, std::nullopt},
      {{"("}, {}, {}, "("},
      {{}, {"ok", "[a-"}, {}, "[a-"},
      {{}, {}, {{"x", "y"}, {"a{2,1}", "z"}}, "a{2,1}"},
      // Include first, then exclude, then the rewrite rules.
      {{"ok", "(x"}, {"(y"}, {{"(z", ""}}, "(x"},
      {{}, {"(y"}, {{"(z", ""}}, "(y"},
  };
  for (const auto& c : cases) {
    CrawlConfig config = default_crawl_config();
    config.include = c.include;
    config.exclude = c.exclude;
    config.url_rewrite.regex_replace = c.rewrite;
    auto error = url_pattern_error(config);
    // Without an expected pattern the result must be empty, and the checks on the message are
    // skipped.
    if (!c.pattern) {
      EXPECT_FALSE(error) << *error;
      continue;
    }
    ASSERT_TRUE(error) << *c.pattern;
    // rfind from position 0 acts as a starts-with test. What follows the prefix is the regex
    // engine's wording, so just its presence is checked.
    EXPECT_EQ(error->rfind("invalid regex '" + *c.pattern + "': ", 0), 0u) << *error;
    EXPECT_GT(error->size(), ("invalid regex '" + *c.pattern + "': ").size()) << "the engine's reason follows";
  }
}

}  // namespace
}  // namespace brinvalk::core
