// The desktop's URL table built from the pages table: what that table cannot
// hold comes from the stored record.
#include <algorithm>

#include <gtest/gtest.h>

#include "brinvalk/service/page_table.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::queries {
namespace {

using service::testing::crawl_with;
using service::testing::html_page;
using service::testing::TempDir;

// Has no trailing slash, because every path joined to it below starts with one. The count test
// also relies on this when it cuts the prefix off by length to get paths such as "/p0".
const std::string kSite = "https://site.test";

TEST(PageTable, ChainsAndRobotsDirectivesReadAsStored) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto meta = html_page(kSite + "/meta");
  meta.data->directives.meta_robots = {"noindex, nofollow"};
  // These pages are built by hand, so the flags are set together with the raw text they stand for.
  meta.data->directives.noindex = meta.data->directives.nofollow = true;
  auto header = html_page(kSite + "/header");
  header.data->directives.x_robots = {"noindex"};
  header.data->directives.noindex = true;
  auto chain = html_page(kSite + "/old");
  chain.fetch.status = 301;
  chain.fetch.final_url = kSite + "/new";
  // Each hop holds its URL, its status and the location it was given. The locations stay relative
  // here, so the check on "/middle" below shows that the chain is read as stored and not resolved.
  chain.fetch.redirect_chain = {{kSite + "/old", 301, "/middle"}, {kSite + "/middle", 302, "/new"}};
  chain.data.reset();
  auto crawl = crawl_with(*svc, "c", {meta, header, chain, html_page(kSite + "/plain")}, {});

  PageQuery q;
  q.limit = 10;
  auto page = query_pages(*svc, *crawl, q);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 4u);
  // Rows are expected in the order the pages were handed to the fixture: meta, header, chain,
  // plain.
  const auto& m = page->rows[0];
  ASSERT_TRUE(m.data);
  EXPECT_EQ(m.data->directives.meta_robots, std::vector<std::string>{"noindex, nofollow"});
  const auto& h = page->rows[1];
  ASSERT_TRUE(h.data);
  // The header's noindex must not turn up as a meta tag: both set the same flag, but the texts are
  // kept apart.
  EXPECT_TRUE(h.data->directives.meta_robots.empty());
  EXPECT_EQ(h.data->directives.x_robots, std::vector<std::string>{"noindex"});
  const auto& c = page->rows[2];
  ASSERT_EQ(c.fetch.redirect_chain.size(), 2u);
  EXPECT_EQ(c.fetch.redirect_chain[0].location, "/middle");
  // Every row, read or not, carries its crawl time.
  for (const auto& r : page->rows) {
    // An assertion, since calling back() on an empty list would be undefined.
    ASSERT_FALSE(r.fetch.headers.empty()) << r.url;
    EXPECT_EQ(r.fetch.headers.back().first, kCrawledAtHeader) << r.url;
  }
}

// A 3xx whose one hop led nowhere else keeps that hop in the table: the row
// holds no target for it, yet the page did redirect.
TEST(PageTable, RedirectsWithoutAStoredTargetKeepTheirHop) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto redirect = [](const std::string& path, std::uint16_t status, std::string location, bool hop) {
    auto p = html_page(kSite + path);
    p.data.reset();
    p.fetch.status = status;
    p.fetch.headers = {{"location", location}};
    if (hop) p.fetch.redirect_chain = {{p.url, status, location}};
    return p;
  };
  auto loop = redirect("/loop", 301, "/loop", true);
  loop.fetch.error = std::pair(core::FetchErrorKind::Other, std::string("redirect loop detected"));
  auto moved = redirect("/moved", 302, "/target", true);
  // Only this redirect is given a final URL that differs from its own address, so it is the one
  // with a target to show.
  moved.fetch.final_url = kSite + "/target";
  auto choices = redirect("/choices", 300, "/one", false);
  auto crawl = crawl_with(*svc, "c", {loop, moved, choices}, {});

  PageQuery q;
  q.limit = 10;
  auto page = query_pages(*svc, *crawl, q);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 3u);
  const struct {
    std::string location;  // of the row's first hop, "" for none
    // The entries match the rows by index. "/moved" was stored with the relative "/target" but is
    // expected back as the absolute final URL and without its header, while "/loop" keeps both as
    // stored and "/choices", which has no hop, keeps only the header.
    std::string header;    // its Location header, "" when the row has none
  } want[] = {{"/loop", "/loop"}, {kSite + "/target", ""}, {"", "/one"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& f = page->rows[i].fetch;
    SCOPED_TRACE(page->rows[i].url);
    EXPECT_EQ(f.redirect_chain.empty() ? std::string() : f.redirect_chain.front().location, want[i].location);
    auto location = std::find_if(f.headers.begin(), f.headers.end(), [](const auto& h) { return h.first == "location"; });
    EXPECT_EQ(location == f.headers.end() ? std::string() : location->second, want[i].header);
  }
}

// The windows of one table share its count; another filter or search, or a
// change to the file, counts again.
TEST(PageTable, WindowsShareTheirCountUntilTheSelectionOrFileChanges) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  std::vector<core::PageRecord> pages;
  std::vector<core::Issue> issues;
  for (int i = 0; i < 5; ++i) {
    pages.push_back(html_page(kSite + "/p" + std::to_string(i)));
    // Pages /p0 to /p2 get the issue, so the filter matches 3 of the 5 pages.
    if (i < 3) issues.push_back({"h1.missing", pages.back().url, std::nullopt});
  }
  auto crawl = crawl_with(*svc, "c", pages, issues);
  // Reads one window of at most two rows and returns the total of the whole selection with the
  // paths in that window.
  auto listed = [&](std::optional<std::string> filter, std::optional<std::string> search, std::uint64_t offset) {
    PageQuery q;
    q.filter = std::move(filter);
    q.search = std::move(search);
    q.offset = offset;
    q.limit = 2;
    auto page = query_pages(*svc, *crawl, q);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    std::vector<std::string> urls;
    for (const auto& r : page->rows) urls.push_back(r.url.substr(kSite.size()));
    return std::pair(page->total, urls);
  };
  using Urls = std::vector<std::string>;
  EXPECT_EQ(listed("h1.missing", {}, 0), std::pair(std::uint64_t{3}, Urls{"/p0", "/p1"}));
  // Offset 2 of 3 matches leaves one row, yet the total must stay 3: it counts the selection, not
  // the window.
  EXPECT_EQ(listed("h1.missing", {}, 2), std::pair(std::uint64_t{3}, Urls{"/p2"}));
  EXPECT_EQ(listed("h1.missing", "/p1", 0), std::pair(std::uint64_t{1}, Urls{"/p1"}));
  EXPECT_EQ(listed({}, {}, 4), std::pair(std::uint64_t{5}, Urls{"/p4"}));
  // Repeats an earlier window after a search that counted 1 and an unfiltered list that counted 5.
  // A count kept without regard to its selection would show up here as one of those.
  EXPECT_EQ(listed("h1.missing", {}, 2), std::pair(std::uint64_t{3}, Urls{"/p2"}));
  ASSERT_TRUE(crawl->store->queue_issues({{"h1.missing", kSite + "/p4", std::nullopt}}));
  // The new issue has to reach the file before the next query. The total then goes from 3 to 4 and
  // the window at offset 2 gains /p4, where a count kept from before would still say 3.
  ASSERT_TRUE(crawl->store->flush());
  EXPECT_EQ(listed("h1.missing", {}, 2), std::pair(std::uint64_t{4}, Urls{"/p2", "/p4"}));
}

}  // namespace
}  // namespace brinvalk::service::queries
