// The findings tab's rows over the live backend after a crawl of a loopback
// site with the traps of real documentation sites: the shares it shows are
// those of the command line and MCP, of the URLs each finding can apply to.
#include <gtest/gtest.h>

#include <map>

#include "../backend/backend_fixture.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/finding_sites.hpp"
#include "screens/crawl/panel/finding_labels.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

TEST(FindingsLive, SharesAreOfTheUrlsAFindingCanApplyTo) {
  backend::testing::TempDir dir;
  testkit::ClosedPorts dead(20);
  testkit::HttpServer server;
  testkit::serve_findings_site(server, dead.ports);
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  auto config = backend::testing::site_config(server);
  ASSERT_TRUE(live->start_crawl(config));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);

  std::map<std::string, backend::FindingRow> rows;
  for (const auto& r : live->findings_overview().rows) rows[r.id] = r;
  ASSERT_TRUE(rows.contains("response_codes.no_response"));
  // 20 of the 26 URLs, as `issues` and MCP say: not 100 % of the 6 internal ones.
  EXPECT_EQ(rows["response_codes.no_response"].base, 26u);
  EXPECT_EQ(finding_meta(rows["response_codes.no_response"]), "high impact · 76.9% of URLs");
  EXPECT_EQ(finding_meta(rows["security.http_urls"]), "high impact · 100.0% of URLs");
  // The pages with file: canonicals stay indexable: their shared title shows.
  EXPECT_EQ(rows["page_titles.duplicate"].count, 2u);
  EXPECT_EQ(rows["content.soft_404"].count, 1u);  // the real one, not the class page
  live->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
