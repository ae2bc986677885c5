// The desktop's URL table built from the pages table: what that table cannot
// hold comes from the stored record.
#include <gtest/gtest.h>

#include "brinvalk/service/page_table.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::queries {
namespace {

using service::testing::crawl_with;
using service::testing::html_page;
using service::testing::TempDir;

const std::string kSite = "https://site.test";

TEST(PageTable, ChainsAndRobotsDirectivesReadAsStored) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto meta = html_page(kSite + "/meta");
  meta.data->directives.meta_robots = {"noindex, nofollow"};
  meta.data->directives.noindex = meta.data->directives.nofollow = true;
  auto header = html_page(kSite + "/header");
  header.data->directives.x_robots = {"noindex"};
  header.data->directives.noindex = true;
  auto chain = html_page(kSite + "/old");
  chain.fetch.status = 301;
  chain.fetch.final_url = kSite + "/new";
  chain.fetch.redirect_chain = {{kSite + "/old", 301, "/middle"}, {kSite + "/middle", 302, "/new"}};
  chain.data.reset();
  auto crawl = crawl_with(*svc, "c", {meta, header, chain, html_page(kSite + "/plain")}, {});

  PageQuery q;
  q.limit = 10;
  auto page = query_pages(*svc, *crawl, q);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 4u);
  const auto& m = page->rows[0];
  ASSERT_TRUE(m.data);
  EXPECT_EQ(m.data->directives.meta_robots, std::vector<std::string>{"noindex, nofollow"});
  const auto& h = page->rows[1];
  ASSERT_TRUE(h.data);
  EXPECT_TRUE(h.data->directives.meta_robots.empty());
  EXPECT_EQ(h.data->directives.x_robots, std::vector<std::string>{"noindex"});
  const auto& c = page->rows[2];
  ASSERT_EQ(c.fetch.redirect_chain.size(), 2u);
  EXPECT_EQ(c.fetch.redirect_chain[0].location, "/middle");
  // Every row, read or not, carries its crawl time.
  for (const auto& r : page->rows) {
    ASSERT_FALSE(r.fetch.headers.empty()) << r.url;
    EXPECT_EQ(r.fetch.headers.back().first, kCrawledAtHeader) << r.url;
  }
}

}  // namespace
}  // namespace brinvalk::service::queries
