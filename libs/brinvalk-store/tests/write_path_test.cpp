#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <thread>

#include "brinvalk/store/write/pending.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {
struct Fixture {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  std::shared_ptr<CrawlStore> store;
  explicit Fixture(bool store_html = false) {
    auto config = core::default_crawl_config();
    config.store_html = store_html;
    store = *CrawlStore::create(path, config);
  }
  std::int64_t count(const std::string& sql) const { return count_rows(path, sql); }
};

// Link rows fail with "disk on fire" until the table gate says closed=0.
void close_links_gate(const std::string& path) {
  auto w = open_connection(path, ConnectionRole::Writer);
  ASSERT_TRUE(w->exec("CREATE TABLE gate(closed); INSERT INTO gate VALUES(1);"
                      "CREATE TRIGGER no_links BEFORE INSERT ON links WHEN (SELECT closed FROM gate) "
                      "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"));
}
}  // namespace

TEST(WritePath, FlushRuleByWeightAndAge) {
  Fixture f;
  for (int i = 0; i < 999; ++i) ASSERT_TRUE(f.store->queue_page(make_page("https://example.com/" + std::to_string(i))));
  ASSERT_TRUE(f.store->queue_links(make_links("https://example.com/0", 9)));
  ASSERT_TRUE(f.store->queue_links({}));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 0);
  ASSERT_TRUE(f.store->queue_links(make_links("https://example.com/0", 1)));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 999);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 10);
  EXPECT_EQ(f.count("SELECT CAST(value AS INTEGER) FROM meta WHERE key='page_count'"), 999);
  EXPECT_EQ(f.store->page_count(), 999u);

  std::vector<core::Issue> issues;
  for (int i = 0; i < 10000; ++i) issues.push_back({"content.low", "https://example.com/" + std::to_string(i % 999), std::to_string(i)});
  ASSERT_TRUE(f.store->queue_issues(std::vector(issues.begin(), issues.begin() + 9999)));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues"), 0);
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues"), 9999);

  ASSERT_TRUE(f.store->queue_page(make_page("https://example.com/late-1")));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 999);  // no timer
  ASSERT_TRUE(f.store->queue_page(make_page("https://example.com/late-2")));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 1001);
}

TEST(WritePath, RewritesKeepOneRowAndTheCrawlTime) {
  Fixture f;
  auto page = make_page("https://example.com/a");
  ASSERT_TRUE(f.store->queue_page(page));
  ASSERT_TRUE(f.store->flush());
  auto first = **f.store->page_row_by_url(page.url);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  page.inlinks = 7;  // the post-crawl analysis stores the record again
  ASSERT_TRUE(f.store->queue_page(page));
  auto second = **f.store->page_row_by_url(page.url);
  EXPECT_EQ(second.inlinks, 7u);
  EXPECT_EQ(second.crawled_at, first.crawled_at);
  EXPECT_EQ(f.store->page_count(), 1u);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM page_blobs"), 1);

  // Only the changed columns are written: a value that comes and goes, a
  // real, and the same record again leave the row and its indexes as a
  // whole-row write would (a closed file has an index on every column).
  ASSERT_TRUE(f.store->close());
  f.store.reset();
  f.store = *CrawlStore::open(f.path);
  page.link_score = 0.25;
  page.duplicate_of = "https://example.com/b";
  ASSERT_TRUE(f.store->queue_page(page));
  page.link_score = 0.5;
  page.duplicate_of.reset();
  page.inlinks = 9;
  ASSERT_TRUE(f.store->queue_page(page));
  ASSERT_TRUE(f.store->queue_page(page));
  auto third = **f.store->page_row_by_url(page.url);
  EXPECT_EQ(third.inlinks, 9u);
  EXPECT_EQ(third.link_score, 0.5);
  EXPECT_FALSE(third.duplicate_of);
  EXPECT_EQ(third.title, first.title);
  EXPECT_EQ(third.crawled_at, first.crawled_at);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages INDEXED BY idx_pages_s_inlinks WHERE inlinks=9"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages INDEXED BY idx_pages_s_duplicate_of WHERE duplicate_of IS NULL"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages INDEXED BY idx_pages_s_link_score WHERE link_score=0.5"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check='ok'"), 1);
}

// The parser's letter-word counts are no part of a stored record, but walks
// of the open crawl give each record those its last write had: none for a
// page written again without them (a new text), none once the analysis is
// done, none after the file is opened again.
TEST(WritePath, WalksGiveTheCountsOfEachPagesLastWrite) {
  Fixture f;
  auto counted = [](const std::string& url, std::uint64_t words, std::string text) {
    auto page = make_page(url);
    page.data->text = std::move(text);
    page.data->letter_words = {words, words * 2, page.data->text.size()};
    return page;
  };
  ASSERT_TRUE(f.store->queue_page(counted("https://example.com/a", 3, "one two three")));
  ASSERT_TRUE(f.store->queue_page(counted("https://example.com/b", 2, "four five")));
  auto recounted = make_page("https://example.com/b");
  recounted.data->text = "six sevens";  // as long as the first text
  ASSERT_TRUE(f.store->queue_page(recounted));
  ASSERT_TRUE(f.store->queue_page(make_page("https://example.com/c")));
  ASSERT_TRUE(f.store->flush());
  auto walked = [&] {
    std::map<std::string, std::optional<std::pair<std::uint64_t, std::uint64_t>>> out;
    EXPECT_TRUE(f.store->take_each_page_record([&](core::PageRecord&& r) {
      const auto& c = r.data->letter_words;
      out[r.url] = c.text_bytes ? std::optional(std::pair(c.words, c.syllables)) : std::nullopt;
      if (c.text_bytes) EXPECT_EQ(*c.text_bytes, r.data->text.size());
      return true;
    }));
    return out;
  };
  auto seen = walked();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["https://example.com/a"], std::optional(std::pair<std::uint64_t, std::uint64_t>(3, 6)));
  EXPECT_FALSE(seen["https://example.com/b"]);
  EXPECT_FALSE(seen["https://example.com/c"]);
  ASSERT_TRUE(f.store->prepare_close());
  EXPECT_FALSE(walked()["https://example.com/a"]);
  ASSERT_TRUE(f.store->queue_page(counted("https://example.com/a", 3, "one two three")));
  ASSERT_TRUE(f.store->close());
  f.store.reset();
  f.store = *CrawlStore::open(f.path);
  EXPECT_FALSE(walked()["https://example.com/a"]);
}

// A stored page rewritten with the id its walk gave goes to its own row,
// as one rewritten by its URL does, whatever links were queued since.
TEST(WritePath, StoredPagesRewrittenByTheirWalksIds) {
  Fixture f;
  for (const char* u : {"https://example.com/a", "https://example.com/b", "https://example.com/c"})
    ASSERT_TRUE(f.store->queue_page(make_page(u)));
  ASSERT_TRUE(f.store->queue_links(make_links("https://example.com/a", 5)));
  ASSERT_TRUE(f.store->flush());
  std::map<std::string, std::int64_t> ids;
  ASSERT_TRUE(f.store->take_each_stored_page([&](std::int64_t id, core::PageRecord&& r) {
    ids[r.url] = id;
    r.inlinks = static_cast<std::uint32_t>(id * 10);
    auto prepared = f.store->prepare_stored_page(id, r);
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(f.store->queue_prepared(std::move(*prepared)));
    return true;
  }));
  ASSERT_TRUE(f.store->flush());
  ASSERT_EQ(ids.size(), 3u);
  for (const auto& [url, id] : ids) {
    EXPECT_EQ(f.count("SELECT id FROM urls WHERE url='" + url + "'"), id) << url;
    EXPECT_EQ(f.count("SELECT inlinks FROM pages WHERE id=" + std::to_string(id)), id * 10) << url;
    auto back = f.store->page_record_by_url(url);
    ASSERT_TRUE(back && *back) << url;
    EXPECT_EQ((*back)->inlinks, id * 10) << url;
  }
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 3);
}

TEST(WritePath, PageRowDerivation) {
  using write::DbValue;
  auto page = make_page("HTTPS://example.com/x");
  page.data->titles = {"", "second"};
  page.data->h1 = {"héé"};  // three characters in five bytes
  page.data->directives.none = true;
  page.data->directives.nosnippet = true;
  page.fetch.final_url = "https://example.com/y";
  page.fetch.redirect_chain = {{"HTTPS://example.com/x", 301, "/y"}};
  page.fetch.error = std::pair{core::FetchErrorKind::TooLarge, std::string("body exceeds limit")};
  auto row = write::page_row_from_record(page, 1234);
  EXPECT_EQ(row[5], DbValue(std::int64_t{1}));   // is_https
  EXPECT_EQ(row[10], DbValue(std::int64_t{23}));  // none: 1|2|4, nosnippet 16
  EXPECT_EQ(row[13], DbValue(nullptr));           // first title empty
  EXPECT_EQ(row[14], DbValue(nullptr));
  EXPECT_EQ(row[20], DbValue(std::int64_t{3}));
  EXPECT_EQ(row[33], DbValue(std::string("https://example.com/y")));
  EXPECT_EQ(row[34], DbValue(std::int64_t{1}));
  EXPECT_EQ(row[39], DbValue(std::string("too_large")));
  EXPECT_EQ(row[40], DbValue(std::int64_t{1234}));

  auto bare = make_page("http://a");
  bare.data.reset();
  bare.fetch.final_url.clear();
  auto brow = write::page_row_from_record(bare, 0);
  EXPECT_EQ(brow[5], DbValue(std::int64_t{0}));
  for (int col : {13, 14, 24, 33, 41, 42, 43}) EXPECT_EQ(brow[col], DbValue(nullptr)) << col;
  EXPECT_EQ(brow[10], DbValue(std::int64_t{0}));
  // An unparsed PDF that its X-Robots-Tag keeps out of the index.
  bare.resource_type = core::ResourceType::Pdf;
  bare.indexability = core::Indexability::NonIndexable;
  bare.indexability_reason = "noindex";
  EXPECT_EQ(write::page_row_from_record(bare, 0)[10], DbValue(std::int64_t{1}));
  bare.indexability_reason = "4xx error";
  EXPECT_EQ(write::page_row_from_record(bare, 0)[10], DbValue(std::int64_t{0}));

  EXPECT_EQ(write::page_update_sql({0, 1, 28}), "UPDATE pages SET url=?2,status=?3,inlinks=?30 WHERE id=?1");
  EXPECT_EQ(write::page_select_sql().substr(0, 22), "SELECT url,status,stat");
  EXPECT_EQ(write::page_insert_sql().substr(write::page_insert_sql().size() - 8), "?44,?45)");
}

TEST(WritePath, HtmlScreenshotsLinksAndIssues) {
  for (bool store_html : {false, true}) {
    Fixture f(store_html);
    auto page = make_page("https://example.com/");
    page.fetch.screenshot_png = std::string("\x89PNG", 4);
    auto empty = make_page("https://example.com/empty");
    empty.fetch.body.clear();
    auto rendered_only = make_page("https://example.com/js");
    rendered_only.fetch.body.clear();
    rendered_only.fetch.rendered_html = "<p>ok</p>";
    ASSERT_TRUE(f.store->queue_page(page));
    ASSERT_TRUE(f.store->queue_page(empty));
    ASSERT_TRUE(f.store->queue_page(rendered_only));
    ASSERT_TRUE(f.store->flush());
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM page_screens"), 1);
    EXPECT_EQ(*f.store->screenshot_by_url(page.url), page.fetch.screenshot_png);
    EXPECT_EQ(*f.store->screenshot_by_url(empty.url), std::nullopt);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM page_html"), store_html ? 2 : 0);
    if (store_html) {
      EXPECT_EQ(f.count("SELECT COUNT(*) FROM page_html WHERE body IS NULL"), 1);
      auto html = **f.store->page_html_by_url(page.url);
      EXPECT_EQ(html.body, page.fetch.body);
      EXPECT_EQ(html.rendered, std::nullopt);
    }
  }

  Fixture f;
  auto links = make_links("https://example.com/", 2);
  links.push_back(links[0]);
  ASSERT_TRUE(f.store->queue_links(links));
  ASSERT_TRUE(f.store->queue_issues({{"h1.missing", "https://example.com/", std::nullopt},
                                     {"h1.missing", "https://example.com/", std::nullopt}}));
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 3);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues WHERE detail=''"), 1);
}

// Issues go in statements of many rows: across their boundaries, with the
// URL changing from row to row and repeats inside and across batches, each
// (id, URL, detail) is stored once, an absent detail as ''.
TEST(WritePath, IssuesStoredOnceAcrossMultiRowStatements) {
  using Row = std::tuple<std::string, std::string, std::string>;
  std::vector<core::Issue> issues;
  std::set<Row> expected;
  for (int i = 0; i < 128 + 2 * 8 + 3; ++i) {
    core::Issue issue{"t.n" + std::to_string(i % 10), "https://example.com/" + std::to_string(i % 3), std::nullopt};
    if (i % 4 != 0) issue.detail = i % 4 == 1 ? std::string() : "d" + std::to_string(i % 4);
    expected.insert({issue.issue_id, issue.url, issue.detail.value_or("")});
    issues.push_back(std::move(issue));
  }
  ASSERT_LT(expected.size(), issues.size());
  auto stored = [](const std::string& path) {
    auto c = open_connection(path, ConnectionRole::Peek);
    auto st = c->prepare("SELECT i.issue_id, u.url, i.detail FROM issues i JOIN urls u ON u.id=i.url_id");
    std::set<Row> out;
    EXPECT_TRUE(st->each([&](const sqlite::Row& r) { out.insert({*r.text(0), *r.text(1), *r.text(2)}); }));
    return out;
  };

  Fixture f;
  ASSERT_TRUE(f.store->queue_issues(issues));
  ASSERT_TRUE(f.store->flush());
  ASSERT_TRUE(f.store->queue_issues(issues));
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(stored(f.path), expected);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues"), static_cast<std::int64_t>(expected.size()));

  // The analysis's own path stores them the same way.
  ASSERT_TRUE(f.store->replace_findings({"t."}, issues, std::nullopt));
  EXPECT_EQ(stored(f.path), expected);
}

TEST(WritePath, FailedFlushTakesTheCallBackAndRetryStoresOnce) {
  Fixture f;
  close_links_gate(f.path);
  ASSERT_TRUE(f.store->queue_page(make_page("https://example.com/earlier")));
  auto page = make_page("https://example.com/big");
  auto links = make_links(page.url, 10000);
  std::vector<core::Issue> issues = {{"links.many", page.url, std::nullopt}};
  auto st = f.store->queue_page_with(page, links, issues);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "disk on fire");
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM urls"), 0);  // rolled back
  // The failed call left nothing behind; the earlier page is still buffered.
  {
    auto w = open_connection(f.path, ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("UPDATE gate SET closed=0"));
  }
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 0);

  ASSERT_TRUE(f.store->queue_page_with(page, links, issues));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 10000);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 2);
  // Ids handed out in the rolled-back transaction were not reused from a stale cache.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links l JOIN urls a ON a.id=l.from_id JOIN urls b ON b.id=l.to_id "
                    "WHERE a.url='https://example.com/big' AND b.url LIKE 'https://example.com/target/%'"),
            10000);
}

// The buffer's weight after a failed write: the links a failed queue call
// took back out no longer count, and those a failed flush gave back still do.
TEST(WritePath, FailedWritesLeaveTheBufferWeighingWhatItHolds) {
  Fixture f;
  close_links_gate(f.path);
  auto set_gate = [&](int closed) {
    auto w = open_connection(f.path, ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("UPDATE gate SET closed=" + std::to_string(closed)));
  };
  const std::string from = "https://example.com/0";
  // 3,000 links wait; 10,000 more weigh 1,000: that call writes, fails and
  // takes its own back out.
  ASSERT_TRUE(f.store->queue_links(make_links(from, 3000)));
  ASSERT_FALSE(f.store->queue_page_with(make_page(from), make_links(from, 10000), {}));
  set_gate(0);
  ASSERT_TRUE(f.store->queue_links(make_links(from, 6990)));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 0);
  ASSERT_TRUE(f.store->queue_links(make_links(from, 10)));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 10000);

  set_gate(1);
  ASSERT_TRUE(f.store->queue_links(make_links(from, 5000)));
  ASSERT_FALSE(f.store->flush());  // the 5,000 go back to the buffer
  set_gate(0);
  ASSERT_TRUE(f.store->queue_links(make_links(from, 4990)));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 10000);
  ASSERT_TRUE(f.store->queue_links(make_links(from, 10)));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 20000);
}

TEST(WritePath, ConcurrentQueuingStoresEveryRowOnce) {
  Fixture f;
  constexpr int kThreads = 4, kPages = 400, kLinks = 30;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPages; ++i) {
        auto page = make_page("https://example.com/" + std::to_string(t) + "/" + std::to_string(i));
        bool ok = f.store->queue_page(page) && f.store->queue_links(make_links(page.url, kLinks)) &&
                  f.store->queue_issues({{"h1.missing", page.url, std::nullopt}});
        if (!ok) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures, 0);
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), kThreads * kPages);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), kThreads * kPages * kLinks);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues"), kThreads * kPages);
  EXPECT_EQ(f.count("SELECT CAST(value AS INTEGER) FROM meta WHERE key='page_count'"), kThreads * kPages);
  // Each page's links are its own and in queue order.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links l JOIN urls a ON a.id=l.from_id JOIN urls b ON b.id=l.to_id "
                    "WHERE b.url != 'https://example.com/target/' || ((l.rowid - 1) % 30)"),
            0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM (SELECT COUNT(DISTINCT from_id) n FROM links GROUP BY (rowid - 1) / 30) "
                    "WHERE n != 1"),
            0);
}

TEST(WritePath, ClearingAndReplacingFindings) {
  Fixture f;
  ASSERT_TRUE(f.store->queue_issues({{"links.to_redirect", "https://a/", std::nullopt},
                                     {"links.to_redirect_chain", "https://a/", std::nullopt},
                                     {"links.broken", "https://a/", std::nullopt}}));
  ASSERT_TRUE(f.store->clear_issues(std::string_view("links.to_redirect")));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues"), 1);

  ASSERT_TRUE(f.store->replace_link_opportunities({{"https://a/", "https://b/", "k", "a", "c", false},
                                                   {"https://a/", "https://b/", "k2", "a", "c", true}}));
  EXPECT_EQ(f.count("SELECT via_redirect FROM link_opportunities"), 1);
  ASSERT_TRUE(f.store->replace_findings({"links."}, {{"links.orphan", "https://c/", "x"}}, std::vector<LinkOpportunity>{}));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM issues WHERE issue_id='links.orphan'"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM link_opportunities"), 0);

  ASSERT_TRUE(f.store->write_sitemap_urls({{"https://a/", "https://a/sitemap.xml", "2024", std::nullopt, 0.5},
                                           {"https://a/", "https://a/sitemap.xml", "2025", std::nullopt, std::nullopt}},
                                          {}));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM sitemap_urls WHERE lastmod='2025' AND priority IS NULL"), 1);

  // A link goes in with a row new to the file only: read again, the sitemap
  // adds none, whatever the run.
  core::Link to_a;
  to_a.from = "https://a/sitemap.xml";
  to_a.to = "https://a/";
  to_a.kind = core::LinkKind::Sitemap;
  core::Link to_b = to_a;
  to_b.to = "https://b/";
  const std::vector<SitemapUrl> rows = {{"https://a/", "https://a/sitemap.xml", "2026", std::nullopt, std::nullopt},
                                        {"https://b/", "https://a/sitemap.xml", std::nullopt, std::nullopt, 0.1}};
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(f.store->write_sitemap_urls(rows, {to_a, to_b}));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM links WHERE kind=13"), 1) << run;
  }
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM sitemap_urls WHERE lastmod='2026'"), 1);
  EXPECT_FALSE(f.store->write_sitemap_urls(rows, {to_a}));
}

TEST(WritePath, UrlIdCacheKeepsTwoGenerations) {
  write::UrlIdCache cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  cache.put("c", 3);  // a and b become the old generation
  EXPECT_EQ(cache.find("a"), 1);  // moves back to the young one
  cache.put("d", 4);  // young (c, a) full: it becomes old, b is dropped
  EXPECT_EQ(cache.find("b"), std::nullopt);
  EXPECT_EQ(cache.find("c"), 3);
  EXPECT_LE(cache.size(), 4u);
  cache.clear();
  EXPECT_EQ(cache.find("d"), std::nullopt);
}

// Long URLs end a generation by their size before their count: what the
// cache holds stays bounded in bytes, whatever the site's links look like.
TEST(WritePath, UrlIdCacheBoundsTheTextItKeeps) {
  write::UrlIdCache cache(1000, 100);
  const std::string a(60, 'a'), b(60, 'b'), c(60, 'c');
  cache.put(a, 1);
  cache.put(b, 2);  // 120 bytes: the generation is full
  cache.put(c, 3);  // a and b become the old generation
  EXPECT_EQ(cache.find(c), 3);
  EXPECT_EQ(cache.find(a), 1);  // back to the young one, now full too
  cache.put(std::string(60, 'd'), 4);  // c and a become old, b is dropped
  EXPECT_EQ(cache.find(b), std::nullopt);
  EXPECT_EQ(cache.find(a), 1);
  EXPECT_LE(cache.size(), 4u);
}

// Rows of long links and URLs weigh by their size, so the buffer and the
// commit group they wait in close as much sooner: what they hold is bounded
// in bytes, not only in rows. Rows of the usual length weigh as before.
TEST(WritePath, LongRowsCloseTheBufferAndTheGroupSooner) {
  const std::string long_text(800, 'x');  // a link row of 3 units, a URL of 3
  for (bool long_rows : {false, true}) {
    SCOPED_TRACE(long_rows ? "long rows" : "short rows");
    Fixture f;
    for (int i = 0; i < 900; ++i) ASSERT_TRUE(f.store->queue_page(make_page("https://example.com/" + std::to_string(i))));
    // 334 rows weigh 33 short, 100 long: the buffer's 1000 is reached only by long ones.
    ASSERT_TRUE(f.store->queue_links(make_links("https://example.com/0", 334, long_rows ? long_text : "a")));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), long_rows ? 900 : 0);
    ASSERT_TRUE(f.store->flush());

    // Frontier writes in a group never due by age: 40,000 entries weigh
    // 4,000 short and 24,000 long (6 units a URL), the group's bound, while
    // what they hold stays below its bound in bytes.
    f.store->set_commit_interval(std::chrono::hours(1));
    const std::string longer_text(1520, 'x');
    std::vector<FrontierEntry> next;
    for (int i = 0; i < 40000; ++i)
      next.push_back({"https://example.com/n/" + std::to_string(i) + (long_rows ? "/" + longer_text : ""), 1});
    ASSERT_TRUE(f.store->enqueue_frontier(next));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier"), long_rows ? 40000 : 0);
  }
}

// What a group keeps to give back is bounded in bytes whatever its weight:
// a thousand stored pages of 70 KB of HTML weigh a twelfth of its bound but
// hold 70 MB, and commit it; small pages leave it open. Of 2,000 pages the
// buffer has handed on at least 1,001, however its age rule split them.
TEST(WritePath, AGroupCommitsOnceTheRowsItKeepsReachItsBytes) {
  std::string noise(70000, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (auto& c : noise) {  // incompressible, as stored bodies are compressed
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large pages" : "small pages");
    Fixture f(true);
    f.store->set_commit_interval(std::chrono::hours(1));
    for (int i = 0; i < 2000; ++i) {
      auto page = make_page("https://example.com/" + std::to_string(i));
      if (large) page.fetch.body = noise;
      ASSERT_TRUE(f.store->queue_page(page));
    }
    const auto stored = f.count("SELECT COUNT(*) FROM pages");
    if (large) EXPECT_GE(stored, 900);
    else EXPECT_EQ(stored, 0);
  }
}

// Grouped writes share one transaction: a failed write inside the group
// leaves the group's earlier rows, and a failure that ends the transaction
// gives every row of the group back, to be written by the next flush.
TEST(WritePath, GroupedWritesSurviveAFailedWriteInsideAndAFailedGroup) {
  Fixture f;
  {
    auto w = open_connection(f.path, ConnectionRole::Writer);
    ASSERT_TRUE(w->exec(
        "CREATE TRIGGER no_fire BEFORE INSERT ON links WHEN NEW.anchor='fire' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"
        "CREATE TRIGGER no_flood BEFORE INSERT ON links WHEN NEW.anchor='flood' "
        "BEGIN SELECT RAISE(ROLLBACK, 'disk flooded'); END;"));
  }
  // Never due by age: only a flush or another write commits the group.
  f.store->set_commit_interval(std::chrono::hours(1));
  const auto a = make_page("https://example.com/a"), b = make_page("https://example.com/b"),
             c = make_page("https://example.com/c");

  ASSERT_TRUE(f.store->enqueue_frontier({{"https://example.com/x", 1}}));
  ASSERT_TRUE(f.store->queue_page_with(a, make_links(a.url, 10000, "ok"), {}));
  auto fire = f.store->queue_page_with(b, make_links(b.url, 10000, "fire"), {});
  ASSERT_FALSE(fire);
  EXPECT_EQ(fire.error().message, "disk on fire");
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 10000);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier WHERE state=0"), 1);

  ASSERT_TRUE(f.store->enqueue_frontier({{"https://example.com/y", 1}}));
  auto claimed = f.store->claim_frontier_batch(1);
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->size(), 1u);
  ASSERT_TRUE(f.store->queue_page_with(c, make_links(c.url, 10000, "ok"), {}));
  auto flood = f.store->queue_page_with(b, make_links(b.url, 10000, "flood"), {});
  ASSERT_FALSE(flood);
  // Nothing of the group reached the file ...
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier"), 1);
  // ... and the next flush writes all of it but the failed call.
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 20000);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier"), 2);
  // The claim was made again: the caller holds its URL, which no later
  // claim hands out a second time; only the other one waits.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier WHERE state=1 AND depth=1"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier WHERE state=0"), 1);
  EXPECT_EQ(f.store->pending_frontier_count(), 1u);
  EXPECT_EQ(f.store->frontier_in_progress(), 1);
  EXPECT_EQ(f.store->page_count(), 2u);
  auto next = f.store->claim_frontier_batch(10);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->size(), 1u);
  EXPECT_NE(next->front().url, claimed->front().url);
  ASSERT_TRUE(f.store->reset_in_progress());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier WHERE state=0"), 2);
  EXPECT_EQ(f.store->pending_frontier_count(), 2u);
  EXPECT_EQ(f.store->frontier_in_progress(), 0);

  // A grouped write is committed by any other write of the handle.
  ASSERT_TRUE(f.store->enqueue_frontier({{"https://example.com/z", 1}}));
  ASSERT_TRUE(f.store->set_state(core::CrawlState::Running));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier"), 3);
}

// The crawl ignores a failed mark of a URL it skips: a group that went with
// the mark is told to the crawl's next write, which does not ignore it, and
// then written again with the claim it held.
TEST(WritePath, AGroupLostWithAMarkFailsTheNextCrawlWrite) {
  Fixture f;
  auto w = open_connection(f.path, ConnectionRole::Writer);
  ASSERT_TRUE(w);
  // Nothing else marks a row done here.
  ASSERT_TRUE(
      w->exec("CREATE TRIGGER no_marks BEFORE UPDATE ON frontier WHEN NEW.state=2 "
              "BEGIN SELECT RAISE(ROLLBACK, 'disk flooded'); END;"));
  f.store->set_commit_interval(std::chrono::hours(1));
  ASSERT_TRUE(f.store->enqueue_frontier({{"https://example.com/x", 1}, {"https://example.com/y", 1}}));
  auto held = f.store->claim_frontier_batch(1);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->size(), 1u);
  ASSERT_TRUE(f.store->flush());
  ASSERT_TRUE(f.store->enqueue_frontier({{"https://example.com/z", 1}}));
  auto again = f.store->claim_frontier_batch(1);
  ASSERT_TRUE(again);
  auto mark = f.store->mark_urls_done({held->front().url});
  ASSERT_FALSE(mark);
  ASSERT_TRUE(w->exec("DROP TRIGGER no_marks"));

  auto next = f.store->enqueue_frontier({{"https://example.com/n", 1}});
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, "disk flooded");
  ASSERT_TRUE(f.store->enqueue_frontier({{"https://example.com/n", 1}}));
  ASSERT_TRUE(f.store->flush());
  // z and the claim of y came back with the group, the mark of x did not:
  // x and y are held, z and n wait.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier WHERE state=1"), 2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier WHERE state=0"), 2);
  EXPECT_EQ(f.store->frontier_in_progress(), 2);
  EXPECT_EQ(f.store->pending_frontier_count(), 2u);
}

// The end-of-crawl hooks read every page's links beside the analysis's
// write-back of the pages: a read of links commits what is queued or grouped
// only when links are among it, so the write-back is not committed a few
// dozen pages at a time. Links waiting anywhere are still read back.
TEST(WritePath, LinkReadsCommitOnlyWhileLinksWait) {
  Fixture f;
  // Never due by age: only a flush or another write commits the group.
  f.store->set_commit_interval(std::chrono::hours(1));
  std::size_t n = 0;
  auto count_links = [&](const core::LinkView&) { return ++n, true; };
  auto outlinks = [&](const std::string& url) {
    n = 0;
    EXPECT_TRUE(f.store->outlink_views(url, count_links));
    return n;
  };
  auto inlinks = [&](const std::string& url) {
    auto got = f.store->first_inlinks(url, 100);
    EXPECT_TRUE(got);
    return got ? got->size() : 0;
  };
  const std::string a = "https://example.com/a", b = "https://example.com/b";
  // Links in the buffer, then in the open group (past the flush weight).
  ASSERT_TRUE(f.store->queue_page_with(make_page(a), make_links(a, 3), {}));
  EXPECT_EQ(outlinks(a), 3u);
  ASSERT_TRUE(f.store->queue_page_with(make_page(b), make_links(b, 12000), {}));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 3);
  EXPECT_EQ(outlinks(b), 12000u);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 12003);

  // Pages alone, in the group and in the buffer: reads of links leave them.
  std::vector<std::string> urls;
  for (int i = 0; i < 1500; ++i) urls.push_back("https://example.com/p" + std::to_string(i));
  for (const auto& u : urls) ASSERT_TRUE(f.store->queue_page(make_page(u)));
  for (const auto& u : urls) {
    (void)outlinks(u);
    (void)inlinks(u);
  }
  EXPECT_EQ(outlinks(a), 3u);
  EXPECT_EQ(inlinks("https://example.com/target/1"), 2u);
  auto page = f.store->query_links(b, LinkDirection::Outbound, 0, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 12000u);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 2);
  // Any other read still sees them.
  auto last = f.store->page_record_by_url(urls.back());
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->has_value());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 1502);
}

// A group the timer cannot commit (the file may not grow: a full disk) is
// told to the crawl's next write, which would otherwise start a new group
// and succeed: the crawl fetched on for minutes with nothing stored. The
// rows wait in the buffer for a flush with room, which also ends the
// failure: a later crawl write is not refused for it.
TEST(WritePath, AGroupTheTimerCannotCommitFailsTheNextCrawlWriteOnly) {
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("t", log));
  auto timer_failures = [&] {
    int n = 0;
    for (const auto& line : log->last_formatted()) n += line.find("crawl rows not written yet") != std::string::npos;
    return n;
  };
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);

  struct Run {
    std::unique_ptr<Fixture> f = std::make_unique<Fixture>();
    bool failed = false, failed_again = false, flushed = false;
    core::Result<std::uint64_t> next = 0, after_flush = 0;
  };
  // The limit must stop the timer's commit and not the call that queues: the
  // log's background copy (due when the writer is quiet) can restart the log
  // or write the file inside that window, so a run where it did is repeated
  // on a fresh file.
  auto attempt = [&] {
    Run r;
    Fixture& f = *r.f;
    f.store->set_commit_interval(std::chrono::milliseconds(200));
    // Queues a page with many links while the files may not grow, until the
    // timer has failed to commit them. They are queued under an interval no
    // write reaches, so that the call that queues never commits the group
    // itself (on a loaded machine writing them took longer than 200 ms), and
    // the timer is then due at once.
    auto fail_a_group = [&](const std::string& url) {
      f.store->set_commit_interval(std::chrono::hours(1));
      std::uintmax_t largest = 0;
      for (const auto& e : std::filesystem::directory_iterator(f.dir.path()))
        largest = std::max(largest, e.file_size());
      rlimit small = before;
      small.rlim_cur = largest;
      const int failures = timer_failures();
      bool queued = setrlimit(RLIMIT_FSIZE, &small) == 0 &&
                    f.store->queue_page_with(make_page(url), make_links(url, 10000), {}).has_value();
      if (queued) f.store->set_commit_interval(std::chrono::milliseconds(1));
      for (int i = 0; i < 1000 && queued && timer_failures() == failures; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      setrlimit(RLIMIT_FSIZE, &before);
      f.store->set_commit_interval(std::chrono::milliseconds(200));
      return queued && timer_failures() > failures;
    };
    if (!f.store->enqueue_frontier({{"https://example.com/x", 1}})) return r;
    r.failed = fail_a_group("https://example.com/a");
    r.next = f.store->enqueue_frontier({{"https://example.com/y", 1}});
    r.failed_again = fail_a_group("https://example.com/b");
    r.flushed = f.store->flush().has_value();
    r.after_flush = f.store->enqueue_frontier({{"https://example.com/z", 1}});
    return r;
  };
  Run r = attempt();
  for (int tries = 1; tries < 8 && !(r.failed && r.failed_again); ++tries) {
    // The last run's store goes first: its timer, committing its open group
    // under the next run's file-size limit, would log a failure counted as
    // the new store's.
    r.f.reset();
    r = attempt();
  }
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(r.failed);
  ASSERT_TRUE(r.failed_again);
  ASSERT_FALSE(r.next);
  // The file's own error (a write beyond the limit is an I/O error).
  EXPECT_TRUE(r.next.error().display().starts_with("storage: " + r.f->path + ": ")) << r.next.error().display();
  ASSERT_TRUE(r.flushed);
  ASSERT_TRUE(r.after_flush) << r.after_flush.error().display();

  // The flush wrote what the groups held; the refused call added nothing.
  Fixture& f = *r.f;
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM links"), 20000);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier JOIN urls ON urls.id=frontier.url_id "
                    "WHERE url IN ('https://example.com/x','https://example.com/z')"),
            2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM frontier"), 2);
}

TEST(WritePath, NetworkFailuresAreInternalPagesThatNeverAnswered) {
  Fixture f;
  const std::tuple<const char*, std::uint16_t, bool, core::FetchErrorKind> pages[] = {
      {"https://example.com/dns", 0, true, core::FetchErrorKind::Dns},
      {"https://example.com/timeout", 0, true, core::FetchErrorKind::Timeout},
      {"https://example.com/refused", 0, true, core::FetchErrorKind::ConnectionRefused},
      {"https://example.com/reset", 0, true, core::FetchErrorKind::Other},
      {"https://example.com/tls", 0, true, core::FetchErrorKind::Tls},
      {"https://other.example/dns", 0, false, core::FetchErrorKind::Dns},
      {"https://example.com/slow-but-answered", 200, true, core::FetchErrorKind::Timeout},
      {"https://example.com/", 200, true, core::FetchErrorKind::Other},
  };
  for (const auto& [url, status, internal, kind] : pages) {
    auto page = make_page_of(url, status, internal);
    if (kind != core::FetchErrorKind::Other || status == 0) page.fetch.error = std::pair{kind, std::string("failed")};
    ASSERT_TRUE(f.store->queue_page(page));
  }
  EXPECT_EQ(f.store->network_failure_count(), 4u);
  // A finished file has an index on every column: the count is the same.
  ASSERT_TRUE(f.store->close());
  f.store.reset();
  auto reopened = CrawlStore::open(f.path);
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->network_failure_count(), 4u);
}

// The committed-only counts a run recounts with after its last write failed
// (a full disk): reading them writes nothing buffered, which would fail again.
TEST(WritePath, StoredCountsLeaveTheBufferAlone) {
  Fixture f;
  auto gone = make_page("https://example.com/gone");
  gone.fetch.status = 404;
  ASSERT_TRUE(f.store->queue_page(gone));
  ASSERT_TRUE(f.store->flush());
  auto lost = make_page("https://example.com/lost");
  lost.fetch.status = 500;
  ASSERT_TRUE(f.store->queue_page(lost));
  EXPECT_EQ(f.store->stored_page_count(), 1u);
  EXPECT_EQ(f.store->stored_error_page_count(), 1u);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(f.store->error_page_count(), 2u);
}
