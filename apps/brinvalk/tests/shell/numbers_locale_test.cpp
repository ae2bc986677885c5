// Qt sets the process locale from the environment: the libraries' number
// reading must not care whether the decimal mark is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/fetch/host_backoff.hpp"

namespace brinvalk::desktop::app {
namespace {

class GermanNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    // setlocale returns null and changes nothing when the locale is not installed; the skip then
    // keeps the test body from passing under a decimal point.
    if (!std::setlocale(LC_NUMERIC, "de_DE.utf8")) GTEST_SKIP() << "no de_DE locale";
  }
  // The locale belongs to the whole process, so later tests would inherit the comma.
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

TEST_F(GermanNumbers, SitemapPriorityAndRetryAfterReadDecimalPoints) {
  auto doc = crawler::sitemap::parse_sitemap_xml(
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
      "<url><loc>https://a.test/</loc><priority>0.8</priority></url>"
      "<url><loc>https://a.test/b</loc><priority>+1</priority></url>"
      "<url><loc>https://a.test/c</loc><priority>0x1</priority></url></urlset>");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->entries.size(), 3u);
  // A reader that follows the locale, such as strtod, would stop at the point and give 0.
  EXPECT_EQ(doc->entries[0].priority, 0.8);
  EXPECT_EQ(doc->entries[1].priority, 1.0);
  // strtod would take the hex form as 1; here the entry stays but has no priority.
  EXPECT_FALSE(doc->entries[2].priority);
  EXPECT_EQ(fetch::parse_retry_after_secs("1.5"), std::chrono::milliseconds(1500));
  EXPECT_EQ(fetch::parse_retry_after_secs("+2.5e0"), std::chrono::milliseconds(2500));
  // Beyond the range of a double (about 1.8e308), so there is no value.
  EXPECT_FALSE(fetch::parse_retry_after_secs("1e400"));
}

}  // namespace
}  // namespace brinvalk::desktop::app
