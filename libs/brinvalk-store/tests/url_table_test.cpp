#include <gtest/gtest.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/store/codec/records_json.hpp"
#include "brinvalk/store/read/url_query.hpp"
#include "store_fixture.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

std::vector<std::string> urls_of(const UrlQueryPage& page) {
  std::vector<std::string> out;
  for (const auto& r : page.rows) out.push_back(r.url);
  return out;
}

// Pages of every kind the filters tell apart, in id order.
struct Site : StoreFixture {
  Site() {
    auto ext = make_page_of("https://x/ext", 404, false);
    ext.data->titles = {"Title of the outside"};
    queue({make_page_of("https://s/a", 200), make_page_of("https://s/b", 301),
           make_page_of("https://s/img.png", 200, true, core::ResourceType::Image), ext,
           make_page_of("https://s/50%_off", 200), make_page_of("https://s/50-more", 200)});
    EXPECT_TRUE(store->queue_issues({{"page_titles.duplicate", "https://s/a", std::nullopt},
                                     {"page_titles.duplicate", "https://s/b", std::nullopt},
                                     {"nosuchtab.all", "https://s/b", std::nullopt}}));
    sql("INSERT INTO bot_hits VALUES('https://s/a','googlebot','search',1,0,0,1,0,0,0,0,0)");
  }
};

}  // namespace

TEST(UrlTable, FiltersTabsAndSearch) {
  Site site;
  struct Case {
    std::optional<std::string> filter;
    std::optional<core::TabId> tab;
    std::vector<std::string> excluded;
    std::optional<std::string> search;
    std::vector<std::string> want;
  } cases[] = {
      {"internal.all", {}, {}, {}, {"https://s/a", "https://s/b", "https://s/img.png", "https://s/50%_off", "https://s/50-more"}},
      {"page_titles.all", {}, {}, {}, {"https://s/a", "https://s/b", "https://s/50%_off", "https://s/50-more"}},
      {"logs.all", {}, {}, {}, {"https://s/a"}},
      {"response_codes.success_2xx", {}, {}, {}, {"https://s/a", "https://s/img.png", "https://s/50%_off", "https://s/50-more"}},
      {"nosuchtab.all", {}, {}, {}, {"https://s/b"}},  // an issue id, ".all" included
      {"page_titles.duplicate", {}, {}, {}, {"https://s/a", "https://s/b"}},
      {"page_titles.duplicate", {}, {"https://s/a"}, {}, {"https://s/b"}},
      {"response_codes.3xx", {}, {"https://s/b"}, {}, {"https://s/b"}},  // exclusions only for issues
      {"", core::TabId::External, {}, {}, {"https://x/ext"}},
      {"response_codes.4xx", core::TabId::Images, {}, {}, {"https://x/ext"}},  // the filter wins
      {{}, {}, {}, " \t", {"https://s/a", "https://s/b", "https://s/img.png", "https://x/ext", "https://s/50%_off", "https://s/50-more"}},
      {{}, {}, {}, "50%_", {"https://s/50%_off"}},
      {{}, {}, {}, "TITLE OF THE", {"https://x/ext"}},
      {{}, {}, {}, std::string("\0", 1), {}},  // LIKE would read the pattern up to the NUL: "%"
  };
  for (const auto& c : cases) {
    UrlQuery q;
    q.filter = c.filter;
    q.tab = c.tab;
    q.excluded_urls = c.excluded;
    q.search = c.search;
    q.limit = 100;
    auto page = site.store->query_pages(q);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(urls_of(*page), c.want) << c.filter.value_or("-") << " " << c.search.value_or("-");
    EXPECT_EQ(page->total, c.want.size());
  }
}

// Stored URLs are percent-encoded; people type what the address bar shows.
TEST(UrlTable, SearchFindsEncodedUrlsByTheirDecodedText) {
  StoreFixture f;
  auto titled = make_page_of("https://s/t", 200);
  titled.data->titles = {"Le café du coin"};
  f.queue({make_page_of("https://s/caf%C3%A9", 200), make_page_of("https://s/a%20b", 200), titled,
           make_page_of("https://s/cafe", 200)});
  struct Case {
    std::string search;
    std::vector<std::string> want;
  } cases[] = {
      {"café", {"https://s/caf%C3%A9", "https://s/t"}},
      {"caf%c3%a9", {"https://s/caf%C3%A9"}},
      {"a b", {"https://s/a%20b"}},
      {"cafe", {"https://s/cafe"}},
  };
  for (const auto& c : cases) {
    UrlQuery q;
    q.search = c.search;
    q.limit = 100;
    auto page = f.store->query_pages(q);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(urls_of(*page), c.want) << c.search;
    EXPECT_EQ(page->total, c.want.size());
  }
}

TEST(UrlTable, SortingAndPaging) {
  Site site;
  UrlQuery q;
  q.limit = 100;
  q.descending = true;
  EXPECT_EQ(urls_of(*site.store->query_pages(q)).front(), "https://s/a");  // no sort: id ascending
  q.sort = "crawl_order";
  EXPECT_EQ(urls_of(*site.store->query_pages(q)).front(), "https://s/50-more");
  q.sort = "status_code";
  EXPECT_EQ(urls_of(*site.store->query_pages(q)),
            (std::vector<std::string>{"https://x/ext", "https://s/b", "https://s/50-more", "https://s/50%_off",
                                      "https://s/img.png", "https://s/a"}));
  q.sort = "Title";
  EXPECT_EQ(site.store->query_pages(q).error().message, "cannot sort by 'Title'");
  // Every key a row is shown with sorts, the robots flag's too (its column is `blocked`).
  UrlQuery first;
  first.limit = 1;
  auto page = site.store->query_pages(first);
  ASSERT_TRUE(page && !page->rows.empty());
  auto shown = core::json::to_value(page->rows.front());
  ASSERT_TRUE(shown && shown->is_object());
  for (const auto& [key, value] : shown->as_object()) EXPECT_TRUE(read::is_sort_key(key)) << key;
  q.sort = "blocked_by_robots";
  EXPECT_TRUE(site.store->query_pages(q)) << "the row's key of the robots flag";

  q.sort = "title";
  q.limit = 0;
  auto total_only = *site.store->query_pages(q);
  EXPECT_EQ(total_only.total, 6u);
  EXPECT_TRUE(total_only.rows.empty());
  q.limit = 2;
  q.offset = 6;
  EXPECT_TRUE(site.store->query_pages(q)->rows.empty());
  q.offset = 4;
  EXPECT_EQ(site.store->query_pages(q)->rows.size(), 2u);
}

TEST(UrlTable, LargeCrawlsGetSortIndexesAndCappedPages) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  ASSERT_TRUE(CrawlStore::create(path, core::default_crawl_config()));
  auto add_pages = [&](int from, int to) {
    auto c = open_connection(path, ConnectionRole::Writer);
    ASSERT_TRUE(c->exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i+1 FROM n WHERE i<" +
                        std::to_string(to) + ") INSERT INTO pages(id,url,title) SELECT i,'https://s/'||i,'t'||(i%7) FROM n"));
  };
  auto title_indexes = [&] { return count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_pages_s_title'"); };
  UrlQuery q;
  q.sort = "title";
  q.limit = 10;

  add_pages(1, 19999);
  ASSERT_TRUE((*CrawlStore::open(path))->query_pages(q));
  EXPECT_EQ(title_indexes(), 0);

  add_pages(20000, 100001);
  {
    // A handle that only reads sorts without building the index.
    auto store = *CrawlStore::open(path);
    auto page = store->query_pages(q);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->rows.front().title, "t0");
    EXPECT_EQ(title_indexes(), 0);
    ASSERT_TRUE(*store->claim_writer());
    ASSERT_TRUE(store->query_pages(q));
    EXPECT_EQ(title_indexes(), 1);
    // Known to exist now: a second query does not build it again.
    auto c = open_connection(path, ConnectionRole::Writer);
    ASSERT_TRUE(c->exec("DROP INDEX idx_pages_s_title"));
    ASSERT_TRUE(store->query_pages(q));
    EXPECT_EQ(title_indexes(), 0);

    UrlQuery all;
    all.limit = 1000000;
    auto big = store->query_pages(all);
    EXPECT_EQ(big->total, 100001u);
    EXPECT_EQ(big->rows.size(), 100000u);
  }
}

// While a new crawl stores its pages their index by URL is put off; a sort
// by URL through the writer makes it, as a sort makes the other columns' ones.
TEST(UrlTable, ASortByUrlMakesThePagesIndexByUrlWhereItIsMissing) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  ASSERT_TRUE(CrawlStore::create(path, core::default_crawl_config()));
  {
    auto c = open_connection(path, ConnectionRole::Writer);
    ASSERT_TRUE(c->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20001) "
                        "INSERT INTO pages(id,url) SELECT i,'https://s/'||i FROM n"));
  }
  auto url_indexes = [&] { return count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_pages_url'"); };
  auto store = *CrawlStore::open(path);
  ASSERT_TRUE(*store->claim_writer());
  ASSERT_EQ(url_indexes(), 1);
  ASSERT_TRUE(open_connection(path, ConnectionRole::Writer)->exec("DROP INDEX idx_pages_url"));
  UrlQuery q;
  q.sort = "url";
  q.limit = 3;
  auto page = store->query_pages(q);
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_EQ(page->rows.size(), 3u);
  EXPECT_EQ(page->rows[0].url, "https://s/1");
  EXPECT_EQ(page->rows[1].url, "https://s/10");
  EXPECT_EQ(url_indexes(), 1);
}

// SQLite refuses LIKE patterns over 50,000 bytes; every listing still
// searches such a text, literally and ignoring ASCII case.
TEST(UrlTable, SearchesLongerThanALikePatternStillMatch) {
  StoreFixture f;
  const std::string long_text = std::string(60000, 'x') + " 50%_Off";
  auto titled = make_page_of("https://s/long", 200);
  titled.data->titles = {long_text};
  f.queue({titled, make_page_of("https://s/other", 200), make_page_of("https://s/404", 404)});
  core::Link link;
  link.from = "https://s/other";
  link.to = "https://s/404";
  link.anchor = long_text;
  ASSERT_TRUE(f.store->queue_links({link}));
  ASSERT_TRUE(f.store->replace_link_opportunities({{"https://s/other", "https://s/long", long_text, "a", "c", false}}));

  std::string upper = long_text;
  for (auto& c : upper) c = core::ascii_upper(c);
  for (const std::string& search : {long_text, upper}) {
    UrlQuery q;
    q.search = search;
    q.limit = 10;
    auto page = f.store->query_pages(q);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(urls_of(*page), std::vector<std::string>{"https://s/long"});
    auto broken = f.store->query_broken_links({search, BrokenLinkFilter::All, {}}, 0, 10);
    ASSERT_TRUE(broken) << broken.error().display();
    EXPECT_EQ(broken->total, 1u);
    auto found = f.store->query_link_opportunities({search, {}}, 0, 10);
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->total, 1);
  }
  // The wildcards of LIKE stay plain characters.
  UrlQuery q;
  q.search = std::string(60000, 'x') + " 50__Off";
  q.limit = 10;
  EXPECT_EQ(f.store->query_pages(q)->total, 0u);
}

// A finding can name a URL the crawl holds no page for (a sitemap file, a URL
// a sitemap lists off its host): its filter lists that URL too, with its URL
// alone, counted, searched, sorted and paged with the pages.
TEST(UrlTable, AFindingsUrlsWithoutAPageAreListedWithItsPages) {
  StoreFixture f;
  f.queue({make_page_of("https://s/b", 200), make_page_of("https://s/d", 404), make_page_of("https://s/e", 200)});
  ASSERT_TRUE(f.store->queue_issues({{"sitemaps.too_many_urls", "https://s/c-sitemap.xml", "50001 URLs"},
                                     {"sitemaps.too_many_urls", "https://s/d", std::nullopt},
                                     {"sitemaps.too_many_urls", "https://a/off", "one"},
                                     {"sitemaps.too_many_urls", "https://a/off", "two"},
                                     {"sitemaps.too_many_urls", "https://s/b", std::nullopt},
                                     {"other.finding", "https://z/elsewhere", std::nullopt}}));
  struct Case {
    std::optional<std::string> sort;
    bool descending;
    std::vector<std::string> excluded;
    std::optional<std::string> search;
    std::uint64_t offset, limit;
    std::vector<std::string> want;
    std::uint64_t total;
  } cases[] = {
      {{}, false, {}, {}, 0, 10, {"https://s/b", "https://s/d", "https://s/c-sitemap.xml", "https://a/off"}, 4},
      {{}, true, {}, {}, 0, 10, {"https://s/b", "https://s/d", "https://s/c-sitemap.xml", "https://a/off"}, 4},
      {"crawl_order", true, {}, {}, 0, 10, {"https://a/off", "https://s/c-sitemap.xml", "https://s/d", "https://s/b"}, 4},
      {"address", false, {}, {}, 0, 10, {"https://a/off", "https://s/b", "https://s/c-sitemap.xml", "https://s/d"}, 4},
      {"address", true, {}, {}, 1, 2, {"https://s/c-sitemap.xml", "https://s/b"}, 4},
      // A URL without a page has no status: it sorts below every page.
      {"status_code", true, {}, {}, 0, 10, {"https://s/d", "https://s/b", "https://a/off", "https://s/c-sitemap.xml"}, 4},
      {"first_redirect_url", false, {}, {}, 0, 10, {"https://s/b", "https://s/d", "https://s/c-sitemap.xml", "https://a/off"}, 4},
      {{}, false, {"https://a/off", "https://s/d"}, {}, 0, 10, {"https://s/b", "https://s/c-sitemap.xml"}, 2},
      {{}, false, {}, "SITEMAP", 0, 10, {"https://s/c-sitemap.xml"}, 1},
      {{}, false, {}, "https://s/", 0, 10, {"https://s/b", "https://s/d", "https://s/c-sitemap.xml"}, 3},
      {{}, false, {}, {}, 3, 10, {"https://a/off"}, 4},
      {{}, false, {}, {}, 0, 0, {}, 4},
  };
  for (const auto& c : cases) {
    UrlQuery q;
    q.filter = "sitemaps.too_many_urls";
    q.finding = true;
    q.sort = c.sort;
    q.descending = c.descending;
    q.excluded_urls = c.excluded;
    q.search = c.search;
    q.offset = c.offset;
    q.limit = c.limit;
    const std::string label = c.sort.value_or("-") + " " + c.search.value_or("-") + " " + std::to_string(c.offset);
    auto page = f.store->query_pages(q);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(urls_of(*page), c.want) << label;
    EXPECT_EQ(page->total, c.total) << label;
    // The walk over the listing's URLs gives the same URLs, paging aside.
    std::vector<std::string> walked;
    ASSERT_TRUE(f.store->for_each_listed_url(q, [&](const std::string& url) {
      walked.push_back(url);
      return true;
    }));
    if (c.offset == 0 && c.limit >= c.total) EXPECT_EQ(walked, c.want) << label;
    EXPECT_EQ(walked.size(), c.total) << label;
  }

  UrlQuery q;
  q.filter = "sitemaps.too_many_urls";
  q.limit = 10;
  auto page = *f.store->query_pages(q);
  ASSERT_EQ(page.rows.size(), 4u);
  EXPECT_FALSE(page.rows[0].url_only);
  EXPECT_EQ(page.rows[0].status, 200);
  // The sitemap's row holds its URL and id alone, as a URL that never answered.
  const PageRow& sitemap = page.rows[2];
  EXPECT_TRUE(sitemap.url_only);
  EXPECT_GT(sitemap.id, page.rows[1].id);
  EXPECT_EQ(sitemap.status, 0);
  EXPECT_EQ(sitemap.resource_type, core::ResourceType::Unknown);
  EXPECT_EQ(sitemap.indexability, core::Indexability::NonIndexable);
  EXPECT_TRUE(sitemap.is_https);
  EXPECT_EQ(sitemap.title, std::nullopt);
  EXPECT_EQ(sitemap.crawled_at, 0);
  // Its JSON keeps the keys and types of a page's row.
  auto shown = core::json::to_value(sitemap), of_page = core::json::to_value(page.rows[0]);
  ASSERT_TRUE(shown && of_page);
  ASSERT_EQ(shown->as_object().size(), of_page->as_object().size());
  for (const auto& [key, value] : of_page->as_object()) EXPECT_TRUE(shown->find(key)) << key;
  // A view by overview key or tab lists pages alone.
  UrlQuery tab;
  tab.tab = core::TabId::Sitemaps;
  tab.filter = "sitemaps.all";
  tab.limit = 10;
  EXPECT_EQ(f.store->query_pages(tab)->total, 0u);
}

// A URL as a person or an agent types it is read under the text the crawl
// stores it as; a stored text is always taken as it is, a miss stays a miss.
TEST(UrlTable, UrlAsStored) {
  StoreFixture f;
  core::Link out;
  out.from = "https://s/";
  out.to = "https://x/ext";
  ASSERT_TRUE(f.store->queue_links({out}));
  // Kept under a form normalisation would change (a rewrite rule's, say).
  f.queue({make_page("https://s/"), make_page("https://s/a"), make_page("https://s/Odd%7e")});
  struct Case {
    std::string given, want;
  } cases[] = {
      {"https://s/a", "https://s/a"},
      {"HTTPS://S/a", "https://s/a"},
      {"https://s", "https://s/"},
      {"Https://s#top", "https://s/"},
      {"https://s/a#top", "https://s/a"},
      {"HTTPS://X/ext", "https://x/ext"},  // a link target without a page
      {"https://s/Odd%7e", "https://s/Odd%7e"},
      {"https://s/nowhere", "https://s/nowhere"},
      {"HTTPS://S/nowhere", "HTTPS://S/nowhere"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto got = store::url_as_stored(*f.store, c.given);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, c.want) << c.given;
  }
}
