#include <gtest/gtest.h>

#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

struct Broken : StoreFixture {
  Broken() {
    auto blocked = make_page_of("https://s/blocked", 0);
    blocked.blocked_by_robots = true;
    queue({make_page_of("https://s/ok", 200), make_page_of("https://s/404", 404), make_page_of("https://s/500", 500),
           make_page_of("https://x/down", 0, false), blocked});
    std::vector<core::Link> links;
    for (const char* to : {"https://s/ok", "https://s/404", "https://s/500", "https://x/down", "https://s/blocked"}) {
      core::Link l;
      l.from = "https://s/ok";
      l.to = to;
      l.anchor = std::string("to ") + to;
      links.push_back(l);
    }
    links[3].from = "https://s/footer-source";
    links[3].nofollow = true;
    EXPECT_TRUE(store->queue_links(links));
  }
  std::vector<std::string> targets(const BrokenLinkQuery& q) {
    auto page = store->query_broken_links(q, 0, 10);
    EXPECT_TRUE(page) << page.error().display();
    std::vector<std::string> out;
    for (const auto& r : page->rows) out.push_back(r.target);
    return out;
  }
};

}  // namespace

TEST(BrokenLinks, FiltersSearchSortAndCounts) {
  Broken f;
  using S = BrokenLinkQuery::Sort;
  EXPECT_EQ(f.targets({}), (std::vector<std::string>{"https://x/down", "https://s/404", "https://s/500"}));
  EXPECT_EQ(f.targets({"", BrokenLinkFilter::NoResponse, {}}), std::vector<std::string>{"https://x/down"});
  EXPECT_EQ(f.targets({"FOOTER", BrokenLinkFilter::External, {}}), std::vector<std::string>{"https://x/down"});
  EXPECT_EQ(f.targets({"footer", BrokenLinkFilter::Internal, {}}), std::vector<std::string>{});
  EXPECT_EQ(f.targets({"", BrokenLinkFilter::All, S{BrokenLinkSort::Follow, true}}),
            (std::vector<std::string>{"https://s/404", "https://s/500", "https://x/down"}));
  EXPECT_EQ(f.targets({"", BrokenLinkFilter::All, S{BrokenLinkSort::Status, false}}),
            (std::vector<std::string>{"https://s/500", "https://s/404", "https://x/down"}));

  f.sql("UPDATE links SET kind=20, position=9 WHERE anchor='to https://s/404'");
  auto page = *f.store->query_broken_links({"", BrokenLinkFilter::ClientError, {}}, 0, 0);
  EXPECT_EQ(page.total, 1u);
  EXPECT_TRUE(page.rows.empty());
  auto row = f.store->query_broken_links({"", BrokenLinkFilter::ClientError, {}}, 0, 5)->rows.at(0);
  EXPECT_EQ(row.kind, core::LinkKind::Hyperlink);
  EXPECT_EQ(row.position, core::LinkPosition::Unknown);
  EXPECT_EQ(row.source, "https://s/ok");
  EXPECT_EQ(row.status, 404);

  EXPECT_EQ(*f.store->broken_link_counts(), (BrokenLinkCounts{3, 2, 1, 1, 1, 1}));
}

TEST(SiteViews, FoldersStructureAndResponseTimes) {
  EXPECT_EQ(read::url_folders("https://s/a/b/page.html?x=1/2#f"),
            (std::vector<std::string>{"https://s/", "https://s/a/", "https://s/a/b/"}));
  EXPECT_EQ(read::url_folders("https://s/a/b/"), read::url_folders("https://s/a/b/page.html"));
  EXPECT_EQ(read::url_folders("https://s"), std::vector<std::string>{"https://s/"});
  EXPECT_TRUE(read::url_folders("mailto:x").empty());

  StoreFixture f;
  auto y = make_page("https://s/a/y");
  y.indexability = core::Indexability::NonIndexable;
  auto fast = make_page("https://s/a/x");
  fast.fetch.response_ms = 99;
  y.fetch.response_ms = 100;
  auto slow = make_page_of("https://s/img.png", 200, true, core::ResourceType::Image);
  slow.fetch.response_ms = 5000;
  // Every fetched page counts in the timings, external ones too.
  auto external = make_page_of("https://other/x", 200, false);
  external.fetch.response_ms = 500;
  f.queue({fast, y, slow, external, make_page_of("https://s/dead", 0)});
  EXPECT_EQ(*f.store->folder_indexability(),
            (std::vector<FolderIndexability>{{"https://s/", 3, 2}, {"https://s/a/", 2, 1}}));
  auto rows = *f.store->structure_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(std::find(rows.begin(), rows.end(), StructureRow{"https://s/a/y", core::Indexability::NonIndexable}),
            rows.end());

  EXPECT_EQ(*f.store->response_time_buckets({100, 1000}),
            (std::vector<ResponseTimeBucket>{{0, 100, 1}, {100, 1000, 2}, {1000, std::nullopt, 1}}));
  EXPECT_FALSE(f.store->response_time_buckets({}));
}
