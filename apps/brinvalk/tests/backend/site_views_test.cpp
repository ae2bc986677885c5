/*
 * Crawls small loopback sites through the backend and checks what its read calls then give: page
 * detail, links, n-grams, folders, response times and URL lists. A test makes a temporary
 * directory and an HTTP server, opens a backend on the directory, starts a crawl and waits for it
 * to settle before comparing figures. The first test also reads in the middle of a crawl, with one
 * route held back by a condition variable. Folders are read in two shapes, a tree of segments and
 * a graph of full paths, and both have to follow the same order.
 */
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fstream>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"

namespace brinvalk::backend::testing {
namespace {

// The record's link figures come from the analysis after the crawl: while
// the crawl runs the detail says they are not counted, and the link rows
// stored so far are the ones the links tabs list.
TEST(SiteViews, LinkFiguresOfARunningCrawlAreMarkedNotCounted) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  // The page is held until release() so that the crawl cannot finish before the detail is read.
  // The predicate covers a release that comes before the wait, and after 20 s the handler answers
  // anyway, so a test that stops early does not hold the server thread for good.
  server.route("/b", [&](const testkit::Request&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    return testkit::Response::html("<p>Beta</p>");
  });
  auto release = [&] {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  };
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = site_config(server);
  // Longer than the 20 s hold of /b, so that the crawl does not give up on that request before the
  // test lets it go.
  config.timeout_secs = 30;
  ASSERT_TRUE(backend->start_crawl(config));
  const auto home = server.url("/");
  std::optional<UrlDetail> running;
  // At 5 ms a turn, 2000 turns sleep for about 10 s, which stays inside the 20 s hold. The loop
  // ends as soon as a stored link of the home page can be read.
  for (int i = 0; i < 2000 && !(running && running->outlinks_total > 0); ++i) {
    running = backend->page_detail(home);
    if (!(running && running->outlinks_total > 0)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(running && running->outlinks_total == 3u) << "the home page was not stored while /b was held";
  EXPECT_FALSE(running->links_counted);
  EXPECT_EQ(running->record.outlinks, 0u);  // not counted yet
  release();
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  auto done = backend->page_detail(home);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->links_counted);
  EXPECT_GT(done->record.outlinks, 0u);
}

// The crawl of the loopback site read back: detail, views and URL lists.
TEST(SiteViews, CrawledSiteReadsBackThroughTheBackend) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  auto home = server.url("/");

  auto detail = backend->page_detail(home);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->record.url, home);
  EXPECT_EQ(detail->outlinks_total, 3u);
  EXPECT_EQ(detail->outlink_status.at(server.url("/missing")), 404);
  EXPECT_EQ(detail->outlink_status.at(server.url("/a")), 200);
  ASSERT_TRUE(detail->html);
  EXPECT_NE(detail->html->find("Welcome"), std::string::npos);
  EXPECT_EQ(backend->page_html(home, false), detail->html);
  EXPECT_EQ(backend->inlinks(server.url("/a")).size(), 2u);
  EXPECT_EQ(backend->outlinks(home).size(), 3u);
  EXPECT_FALSE(backend->page_record(server.url("/nowhere")));

  // Four words hold three spaces, which is how the loop tells that the 9 was brought down to 4.
  auto grams = backend->page_ngrams(home, 9);  // taken as 4
  for (const auto& g : grams) EXPECT_EQ(std::count(g.ngram.begin(), g.ngram.end(), ' '), 3);
  EXPECT_TRUE(backend->keyword_checks(home, std::string("test site")));

  auto tree = backend->site_structure();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].name, "/");
  EXPECT_EQ(tree[0].pages, 3u);  // the internal HTML pages that answered

  auto buckets = backend->response_time_buckets();
  ASSERT_EQ(buckets.size(), 12u);
  std::vector<std::string> labels;
  for (const auto& b : buckets) labels.push_back(b.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"<100", "200", "300", "500", "750", "1s", "1.5s", "2s", "3s", "5s", "10s",
                                              ">10s"}));
  // The sum is checked rather than single buckets, since the time an answer takes differs from run
  // to run. The 404 page makes it 4, against the 3 pages in the tree.
  std::uint64_t counted = 0;
  for (const auto& b : buckets) counted += b.count;
  EXPECT_EQ(counted, 4u);  // pages that answered, the 404 included

  auto graph = backend->link_graph(10);
  EXPECT_EQ(graph.nodes.size(), 3u);
  EXPECT_EQ(graph.labels.size(), 3u);
  EXPECT_FALSE(graph.edges.empty());
  auto folders = backend->structure_graph(5);
  ASSERT_EQ(folders.nodes.size(), 1u);
  EXPECT_EQ(folders.labels, std::vector<std::string>{"/"});
  EXPECT_EQ(folders.folder_pages, std::vector<std::uint64_t>{3});
  // A folder's node grows with the square root of its pages: 3 pages give about 1.73 + 1 = 2.73.
  EXPECT_FLOAT_EQ(folders.nodes[0].size, std::sqrt(3.0f) + 1.0f);

  auto serp = backend->serp_snippet(std::string(200, 'w'), "short", home, true);
  EXPECT_TRUE(serp.title_truncated);
  EXPECT_LT(serp.title.size(), 200u);

  auto list = dir.path() / "urls.txt";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when it is loaded. The blank line in the middle yields no entry.
  std::ofstream(list) << "https://a.test/\n\nhttps://b.test/x\n";
  EXPECT_EQ(backend->load_url_list(list.string()), (std::vector<std::string>{"https://a.test/", "https://b.test/x"}));
  // The error line names the file that could not be read.
  const auto none = (dir.path() / "none.txt").string();
  auto missing = backend->load_url_list(none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot read " + none + ": io: No such file or directory");
  // A directory in place of a spreadsheet: the path exists, and the failure comes back marked
  // "parse" where the missing text file gave "io".
  fs::create_directories(dir.path() / "folder.xlsx");
  auto folder = backend->load_url_list((dir.path() / "folder.xlsx").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "cannot read " + (dir.path() / "folder.xlsx").string() + ": parse: Is a directory");

  // The failed loads handed their errors to the caller and queued no notice besides.
  EXPECT_TRUE(backend->take_pending_events().empty());
  backend->shutdown();
}


// Folders below the root are named by their segment with its final "/", as
// the folder tab shows and joins them into paths.
TEST(SiteViews, FolderTreeNamesEachFolderWithItsSlash) {
  TempDir dir;
  testkit::HttpServer server;
  using testkit::Response;
  server.routes({
      {"/", Response::html("<html><head><title>Home</title></head><body><a href=\"/blog/\">Blog</a></body></html>")},
      {"/blog/", Response::html("<html><head><title>Blog</title></head><body><a href=\"/blog/2026/post\">Post</a>"
                                "</body></html>")},
      {"/blog/2026/post", Response::html("<html><head><title>Post</title></head><body>Text</body></html>")},
  });
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  // Page counts include the folders below. The post counts in 2026/ (1), in blog/ together with
  // the blog page (2), and in the root together with the home page (3).
  const StructureNode year{"2026/", {}, 1};
  const StructureNode blog{"blog/", {year}, 2};
  EXPECT_EQ(backend->site_structure(), (std::vector<StructureNode>{{"/", {blog}, 3}}));
  // The limit of 2 leaves out the deepest folder. Labels are whole paths here, where the tree has
  // single segments.
  EXPECT_EQ(backend->structure_graph(2).labels, (std::vector<std::string>{"/", "/blog/"}));
  backend->shutdown();
}

// Sibling folders follow the byte order of their paths with the final "/":
// "docs-old/" and "docs.v2/" come before "docs/" in the tree and the graph.
TEST(SiteViews, SiblingFoldersInPathOrder) {
  TempDir dir;
  testkit::HttpServer server;
  using testkit::Response;
  server.routes({
      {"/", Response::html("<html><head><title>Home</title></head><body><a href=\"/docs/a\">a</a>"
                           "<a href=\"/docs-old/b\">b</a><a href=\"/docs.v2/c\">c</a></body></html>")},
      {"/docs/a", Response::html("<html><head><title>A</title></head><body>A</body></html>")},
      {"/docs-old/b", Response::html("<html><head><title>B</title></head><body>B</body></html>")},
      {"/docs.v2/c", Response::html("<html><head><title>C</title></head><body>C</body></html>")},
  });
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  // In ASCII '-' is 0x2D, '.' is 0x2E and '/' is 0x2F, which gives this order. Compared without
  // the final slash, "docs" would be a prefix of the other two and come first.
  const StructureNode old_docs{"docs-old/", {}, 1}, v2{"docs.v2/", {}, 1}, docs{"docs/", {}, 1};
  EXPECT_EQ(backend->site_structure(), (std::vector<StructureNode>{{"/", {old_docs, v2, docs}, 4}}));
  // The three folders hold one page each, so path order decides which of them the limit of 3
  // drops: the root and the first two stay, and /docs/ goes.
  EXPECT_EQ(backend->structure_graph(3).labels,
            (std::vector<std::string>{"/", "/docs-old/", "/docs.v2/"}));
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
