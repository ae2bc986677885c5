#include <gtest/gtest.h>

#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "brinvalk/service/viewport.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

TEST(TabKeys, CodesToKeys) {
  EXPECT_EQ(queries::tab_key(0), "internal");
  EXPECT_EQ(queries::tab_key(3), "response_codes");
  EXPECT_EQ(queries::tab_key(6), "meta_description");
  EXPECT_EQ(queries::tab_key(29), "logs");
  EXPECT_EQ(queries::tab_key(200), "internal");
}

TEST(Viewport, ExplicitWinsElsePhoneOrDesktop) {
  renderer::Viewport odd{1.0, 1366, 768, true, false};
  EXPECT_EQ(renderer::viewport_for_options(odd, false), odd);
  EXPECT_EQ(renderer::viewport_for_options(std::nullopt, true), (renderer::Viewport{2.625, 412, 915, true, true}));
  EXPECT_EQ(renderer::viewport_for_options(std::nullopt, false), (renderer::Viewport{1.0, 1366, 768, false, false}));
}

TEST(CrawlNames, LabelsFromNamesOrTheFirstHost) {
  core::CrawlConfig site;
  site.start_urls = {"http://127.0.0.1:8080/start", "https://other.test/"};
  EXPECT_EQ(crawls::crawl_label(std::nullopt, site), "127.0.0.1");
  EXPECT_EQ(crawls::crawl_label(std::string("  Shop audit / März "), site), "Shop-audit---M-rz");
  EXPECT_EQ(crawls::crawl_label(std::string("%%%"), site), "127.0.0.1");
  core::CrawlConfig no_host;
  no_host.start_urls = {"not a url"};
  EXPECT_EQ(crawls::crawl_label(std::nullopt, no_host), "crawl");
  EXPECT_EQ(crawls::slug_from_name("..a.b-"), "a.b");
  EXPECT_EQ(crawls::crawl_file_stem(testing::fixed_time(), "x"), "20240305-140709-x");
}

TEST(CrawlNames, SameTarget) {
  core::CrawlConfig a;
  a.start_urls = {"https://a.test/", "https://a.test/x"};
  core::CrawlConfig b = a;
  b.start_urls = {"https://a.test/"};
  EXPECT_TRUE(crawls::same_crawl_target(a, b));
  b.start_urls = {"https://a.test/x"};
  EXPECT_FALSE(crawls::same_crawl_target(a, b));
  a.mode = b.mode = core::CrawlMode::List;
  b.start_urls = {"https://a.test/x", "https://a.test/", "https://a.test/x"};
  EXPECT_TRUE(crawls::same_crawl_target(a, b));
  b.mode = core::CrawlMode::Site;
  EXPECT_FALSE(crawls::same_crawl_target(a, b));
}

TEST(CrawlNames, ClaimsTakeTheNextFreeName) {
  testing::TempDir tmp;
  auto first = crawls::claim_crawl_file(tmp / "crawls", "20240305-140709-a.test");
  auto second = crawls::claim_crawl_file(tmp / "crawls", "20240305-140709-a.test");
  std::filesystem::create_directories(tmp / "crawls" / "20240305-140709-a.test-3.brinvalk");
  auto fourth = crawls::claim_crawl_file(tmp / "crawls", "20240305-140709-a.test");
  ASSERT_TRUE(first && second && fourth);
  EXPECT_EQ(first->filename(), "20240305-140709-a.test.brinvalk");
  EXPECT_EQ(second->filename(), "20240305-140709-a.test-2.brinvalk");
  EXPECT_EQ(fourth->filename(), "20240305-140709-a.test-4.brinvalk");
}

}  // namespace
}  // namespace brinvalk::service
