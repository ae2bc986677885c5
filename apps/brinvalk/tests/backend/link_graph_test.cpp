// The link graph over a stored crawl, and its per-page outlink tasks.
#include <algorithm>
#include <atomic>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "backend/graph_tasks.hpp"
#include "backend_fixture.hpp"
#include "brinvalk/core/async/runtime.hpp"

namespace brinvalk::backend::testing {
namespace {

// The kind defaults to a hyperlink, so calls name one only where the link must stay out of the
// graph's edges.
core::Link link(std::string from, std::string to, core::LinkKind kind = core::LinkKind::Hyperlink) {
  core::Link l;
  l.from = std::move(from);
  l.to = std::move(to);
  l.kind = kind;
  return l;
}

// kB carries a query so that the label test can show that it is kept: the expected label is
// "/b?x=1", not "/b".
const std::string kA = "https://site.test/a", kB = "https://site.test/b?x=1", kC = "https://site.test/",
                  kBig = "https://site.test/big";

// a and b link to each other; a also links to itself, to b twice and to the
// root by canonical and image; big has 250 outlinks to pages not crawled.
std::shared_ptr<ServiceBackend> open_graph_crawl(const TempDir& dir) {
  std::vector<core::PageRecord> pages{page(kA), page(kB), page(kC), page(kBig)};
  // These counts are set by hand and don't come from the links below. They put a first (9, so size
  // 10) and b second (4, so size 5). The other two pages get no count here, so the test looks for
  // the label "/" at any position.
  pages[0].inlinks = 9;
  pages[1].inlinks = 4;
  auto file = make_crawl_file(dir.path(), "graph", pages);
  std::vector<core::Link> links{link(kA, kB),  link(kA, kA), link(kA, kB), link(kA, kC, core::LinkKind::Canonical),
                                link(kA, kC, core::LinkKind::Image), link(kB, kA)};
  for (int i = 0; i < 250; ++i) links.push_back(link(kBig, "https://site.test/t" + std::to_string(i)));
  // Links are only queued at first. They are flushed and this handle on the store is given up
  // before the backend opens the same file by its path.
  EXPECT_TRUE(file.store->queue_links(links));
  EXPECT_TRUE(file.store->flush());
  file.store.reset();
  auto backend = open_backend(dir.path());
  // ASSERT macros need a function that returns void, so this helper hands back null and leaves it
  // to each test to stop.
  if (!backend) return nullptr;
  auto opened = backend->open_stored_crawl(file.path.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error());
  return backend;
}

TEST(LinkGraph, NodesByInlinksAndHyperlinkEdgesAmongThem) {
  TempDir dir;
  auto backend = open_graph_crawl(dir);
  ASSERT_TRUE(backend);
  auto g = backend->link_graph(10);
  ASSERT_EQ(g.nodes.size(), 4u);
  EXPECT_EQ(g.labels[0], "/a");
  EXPECT_EQ(g.labels[1], "/b?x=1");
  EXPECT_FLOAT_EQ(g.nodes[0].size, 10.0f);  // inlinks + 1
  EXPECT_FLOAT_EQ(g.nodes[1].size, 5.0f);
  EXPECT_EQ(std::count(g.labels.begin(), g.labels.end(), "/"), 1);
  // Edges name their ends by index, so each node's index must equal its position in the list.
  for (std::uint32_t i = 0; i < g.nodes.size(); ++i) EXPECT_EQ(g.nodes[i].index, i);
  // A sorted copy makes the check independent of edge order. Of a's five links only one edge is
  // left: the repeat to b counts once, and the self link, the canonical and the image give none.
  // The targets of big are not nodes, so they give no edges either.
  auto edges = g.edges;
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {1, 0}}));

  // A limit of 0 is raised to one node and does not give an empty graph. Only a closed crawl does
  // that.
  EXPECT_EQ(backend->link_graph(0).nodes.size(), 1u);
  backend->close_crawl();
  EXPECT_TRUE(backend->link_graph(10).nodes.empty());
  backend->shutdown();
}

TEST(LinkGraph, OutlinksTaskReadsTheFirst200OfAPage) {
  TempDir dir;
  auto backend = open_graph_crawl(dir);
  ASSERT_TRUE(backend);
  auto id = backend->current_crawl_id();
  ASSERT_TRUE(id);
  auto big = backend->call(link_graph_outlinks_task(backend->service(), *id, kBig));
  ASSERT_TRUE(big);
  // 250 links are stored and the task stops at 200, in stored order: t0 to t199.
  ASSERT_EQ(big->size(), 200u);
  EXPECT_EQ(big->front().to, "https://site.test/t0");
  EXPECT_EQ(big->back().to, "https://site.test/t199");
  auto none = backend->call(link_graph_outlinks_task(backend->service(), *id, kC));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An unknown crawl id is an error, while a page without outlinks, as above, is a success with an
  // empty list.
  auto closed = backend->call(link_graph_outlinks_task(backend->service(), "no-such-crawl", kA));
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().message.find("is not open"), std::string::npos);
  backend->shutdown();
}

// Folders level by level: a budget of 3 takes the root and both first-level
// folders, not the deeper one.
TEST(FolderGraph, TakesShallowFoldersFirstAndLinksThemToTheirParent) {
  TempDir dir;
  auto file = make_crawl_file(dir.path(), "folders",
                              {page("https://site.test/"), page("https://site.test/x/1"), page("https://site.test/x/z/1"),
                               page("https://site.test/y/1")});
  file.store.reset();
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(file.path.string()));
  auto g = backend->structure_graph(3);
  EXPECT_EQ(g.labels, (std::vector<std::string>{"/", "/x/", "/y/"}));
  // A folder counts the pages of its subfolders too: the root has all 4, /x/ has x/1 and x/z/1,
  // and /y/ has one.
  EXPECT_EQ(g.folder_pages, (std::vector<std::uint64_t>{4, 2, 1}));
  EXPECT_EQ(g.edges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {0, 2}}));
  EXPECT_FLOAT_EQ(g.nodes[0].size, 3.0f);  // the square root of 4, plus 1
  EXPECT_EQ(g.nodes[1].depth, 1u);
  // With room for 10, the deeper /x/z/ joins the other three folders.
  EXPECT_EQ(backend->structure_graph(10).nodes.size(), 4u);
  backend->shutdown();
}

// Tasks that wait until 24 run side by side: never more, and all end.
TEST(LinkGraph, BoundedTasksRunAtMostTheirLimitAtOnce) {
  core::async::RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 2;
  core::async::Runtime runtime(options);
  std::atomic<int> running{0}, most{0}, started{0};
  constexpr std::size_t kCount = 100;
  // A coroutine lambda reaches its captures through the closure even after it was suspended. The
  // closure held in make and the counters above must therefore outlive every task.
  std::function<boost::asio::awaitable<int>(std::size_t)> make = [&](std::size_t i) -> boost::asio::awaitable<int> {
    int now = ++running;
    ++started;
    // Raises the maximum without losing a higher value from another thread. With now at 5 and most
    // at 3 it tries to swap 3 for 5. If another task changed most first, seen takes the new value,
    // and the loop ends once that is 5 or more.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    // Until the limit is reached, or every task left has started.
    for (int spins = 0; spins < 5000 && most.load() < 24 && started.load() < static_cast<int>(kCount); ++spins) {
      timer.expires_after(std::chrono::milliseconds(1));
      // Waiting suspends the task and frees its thread. That is how 24 tasks can overlap on two
      // worker threads.
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    // Counted down before the throw, so that the failing task does not stay in the running count.
    --running;
    if (i == 7) throw std::runtime_error("read failed");
    co_return static_cast<int>(i);
  };
  auto out = runtime.block_on(run_bounded<int>(kCount, 24, make));
  ASSERT_TRUE(out);
  // Equality checks both sides: a limit that is too loose gives more than 24, and one that is too
  // tight gives fewer.
  EXPECT_EQ(most.load(), 24);
  ASSERT_EQ(out->size(), kCount);
  std::vector<bool> seen(kCount);
  // Each result carries its task's index, so the check does not depend on the order in which tasks
  // end. The exception of task 7 is the outcome of that task alone and does not fail the whole
  // run.
  for (auto& [i, outcome] : *out) {
    seen[i] = true;
    if (i == 7) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, "read failed");
    } else {
      // -1 is no task's value, so an unexpected error cannot pass as a result.
      EXPECT_EQ(outcome.value_or(-1), static_cast<int>(i));
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

}  // namespace
}  // namespace brinvalk::backend::testing
