#include <gtest/gtest.h>

#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/crawler/seams.hpp"

using namespace brinvalk;

// The seam keeps the URL it parsed last; its answers stay those of the URL's
// text, also for texts that are not their own serialisation and when the
// same texts come again in another order.
TEST(CoreUrlSeam, AnswersAsTheTextWhateverWasAskedBefore) {
  core::CrawlConfig config = core::default_crawl_config();
  config.start_urls = {"https://site.test/docs/"};
  config.exclude = {".*SITE.*", ".*/skip"};
  const core::url_utils::UrlScope scope(config);
  const std::vector<std::string> texts = {
      "https://site.test/docs/a",  "HTTPS://SITE.TEST/docs/a", "  https://site.test/docs/b  ",
      "https://site.test/other/",  "https://site.test/docs/skip", "http://elsewhere.test/docs/",
      "not a url",                 "https://site.test/docs/a",
  };
  crawler::CoreUrlSeam seam;
  for (int round = 0; round < 2; ++round) {
    for (const auto& t : texts) {
      EXPECT_EQ(seam.is_internal_url(t, config), scope.is_internal_url(t)) << t;
      EXPECT_EQ(seam.should_crawl_url(t, config), scope.should_crawl_url(t)) << t;
      EXPECT_EQ(seam.is_internal_url(t, config), scope.is_internal_url(t)) << t;
    }
  }
  EXPECT_TRUE(seam.should_crawl_url("https://site.test/docs/a", config));
  EXPECT_FALSE(seam.should_crawl_url("HTTPS://SITE.TEST/docs/a", config));  // its text is excluded
}
