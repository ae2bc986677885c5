#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>
#include <tuple>


#include "brinvalk/store/codec/blob.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {
std::shared_ptr<CrawlStore> fresh(const TempDir& dir) {
  return *CrawlStore::create(dir.file("crawl.brinvalk"), core::default_crawl_config());
}
std::vector<std::string> urls_of(const std::vector<FrontierEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.url);
  return out;
}
}  // namespace

TEST(Frontier, ClaimOrderStatesAndCounters) {
  TempDir dir;
  auto store = fresh(dir);
  // Ids follow first sight: a=1 … i=9; queue depths 2, 0, 1, 0 on ids 5, 9, 3, 7.
  std::vector<FrontierEntry> seen;
  for (char c = 'a'; c <= 'i'; ++c) seen.push_back({std::string("https://s/") + c, 9});
  {
    auto w = open_connection(dir.file("crawl.brinvalk"), ConnectionRole::Writer);
    for (const auto& e : seen) ASSERT_TRUE(w->execute("INSERT INTO urls(url) VALUES(?1)", e.url));
  }
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/e", 2}, {"https://s/i", 0}, {"https://s/c", 1}, {"https://s/g", 0},
                                      {"https://s/g", 5}}),
            4u);
  EXPECT_EQ(store->pending_frontier_count(), 4u);
  EXPECT_EQ(urls_of(*store->claim_frontier_batch(3)), (std::vector<std::string>{"https://s/g", "https://s/i", "https://s/c"}));
  EXPECT_EQ(store->pending_frontier_count(), 1u);
  EXPECT_EQ(store->frontier_in_progress(), 3);

  ASSERT_TRUE(store->mark_urls_done({"https://s/g", "https://s/nowhere"}));
  EXPECT_EQ(store->frontier_in_progress(), 2);
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/g", 0}}), 0u);  // done stays done

  // A claimed page written by a batch is done; a reset requeues the others.
  ASSERT_TRUE(store->queue_page(make_page("https://s/i")));
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(store->frontier_in_progress(), 1);
  ASSERT_TRUE(store->reset_in_progress());
  EXPECT_EQ(store->frontier_in_progress(), 0);
  EXPECT_EQ(store->pending_frontier_count(), 2u);
  EXPECT_EQ(urls_of(*store->claim_frontier_batch(10)), (std::vector<std::string>{"https://s/c", "https://s/e"}));
  EXPECT_TRUE(store->claim_frontier_batch(10)->empty());

  EXPECT_EQ(*store->enqueue_frontier({{"https://s/i", 0}}), 0u);  // has a page
  EXPECT_TRUE(*store->is_known_url("https://s/i"));
  EXPECT_TRUE(*store->is_known_url("https://s/e"));
  EXPECT_FALSE(*store->is_known_url("https://s/a"));  // interned only
  EXPECT_FALSE(*store->is_known_url("https://s/I"));
}

std::vector<FrontierEntry> claimed(CrawlStore& store, std::uint64_t max, std::uint32_t deepest = UINT32_MAX) {
  return *store.claim_frontier_batch(max, deepest);
}

TEST(Frontier, ShorterPathsLowerWaitingDepthsAndClaimsStopAtADepth) {
  TempDir dir;
  auto store = fresh(dir);
  ASSERT_TRUE(store->enqueue_frontier({{"https://s/a", 0}, {"https://s/b", 3}, {"https://s/c", 3}, {"https://s/d", 4}}));
  EXPECT_EQ(claimed(*store, 1), (std::vector<FrontierEntry>{{"https://s/a", 0}}));
  // Found again: a waiting URL takes the lower depth, a claimed one keeps its own.
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/b", 1}, {"https://s/c", 5}, {"https://s/a", 0}}), 0u);
  EXPECT_EQ(store->pending_frontier_count(), 3u);
  EXPECT_TRUE(claimed(*store, 10, 0).empty());
  // One level below the shallowest waiting URL at most: b's page may yet lead to c and d.
  EXPECT_EQ(claimed(*store, 10), (std::vector<FrontierEntry>{{"https://s/b", 1}}));

  // Also for rows an earlier run left, which this store has not seen queued.
  ASSERT_TRUE(store->close());
  store.reset();
  auto again = CrawlStore::open(dir.file("crawl.brinvalk"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*(*again)->enqueue_frontier({{"https://s/d", 2}, {"https://s/b", 0}}), 0u);
  EXPECT_EQ(claimed(**again, 10), (std::vector<FrontierEntry>{{"https://s/d", 2}, {"https://s/c", 3}}));
  ASSERT_TRUE((*again)->enqueue_frontier({{"https://s/e", 5}, {"https://s/f", 6}, {"https://s/g", 7}}));
  EXPECT_EQ(claimed(**again, 10), (std::vector<FrontierEntry>{{"https://s/e", 5}, {"https://s/f", 6}}));
}

// A list's start URLs are queued a piece at a time: the rows are those of one
// URL at a time, repeats, stored pages, finished and deeper rows included.
TEST(Frontier, StartUrlPiecesQueueAsOneUrlAtATime) {
  TempDir dir;
  auto store = fresh(dir);
  ASSERT_TRUE(store->enqueue_frontier({{"https://s/deep", 3}, {"https://s/done", 1}, {"https://s/claimed", 2}}));
  EXPECT_EQ(urls_of(*store->claim_frontier_batch(2)), (std::vector<std::string>{"https://s/done", "https://s/claimed"}));
  ASSERT_TRUE(store->mark_urls_done({"https://s/done"}));
  ASSERT_TRUE(store->queue_page(make_page("https://s/page")));
  ASSERT_TRUE(store->flush());
  // Quotes and backslashes in a query are kept as they are.
  const std::string odd = "https://s/q?a=\"b\\c\"";
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/new1", 0},
                                      {"https://s/deep", 0},
                                      {"https://s/done", 0},
                                      {"https://s/claimed", 0},
                                      {"https://s/page", 0},
                                      {odd, 0},
                                      {"https://s/new1", 0},
                                      {"https://s/new2", 0}}),
            3u);
  EXPECT_EQ(store->pending_frontier_count(), 4u);
  EXPECT_EQ(store->frontier_in_progress(), 1);
  // Claimed at depth 0 in the order the URLs were first seen.
  EXPECT_EQ(*store->claim_frontier_batch(10), (std::vector<FrontierEntry>{{"https://s/deep", 0},
                                                                          {"https://s/new1", 0},
                                                                          {odd, 0},
                                                                          {"https://s/new2", 0}}));
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/new1", 0}, {"https://s/new2", 0}}), 0u);
  EXPECT_TRUE(store->claim_frontier_batch(10)->empty());
}

// A URL is skipped as already queued only once its row is committed: a failed
// call leaves nothing behind that makes a retry add nothing.
// A claimed page and one still waiting are done once written; written again
// (the analysis writes each page back) they leave the frontier, claimed rows
// of other pages included, and its counters as they were.
TEST(Frontier, APageWrittenAgainLeavesTheFrontierAsItWas) {
  TempDir dir;
  auto store = fresh(dir);
  ASSERT_TRUE(store->enqueue_frontier({{"https://s/a", 0}, {"https://s/b", 0}, {"https://s/c", 1}}));
  EXPECT_EQ(urls_of(*store->claim_frontier_batch(2)), (std::vector<std::string>{"https://s/a", "https://s/b"}));
  ASSERT_TRUE(store->queue_page(make_page("https://s/a")));
  ASSERT_TRUE(store->queue_page(make_page("https://s/c")));
  ASSERT_TRUE(store->flush());
  auto frontier = [&] {
    auto c = open_connection(dir.file("crawl.brinvalk"), ConnectionRole::Peek);
    return std::tuple(store->frontier_in_progress(), store->pending_frontier_count(),
                      c->query_value<std::string>("SELECT group_concat(url || '=' || state, ' ') FROM "
                                                  "(SELECT u.url, f.state FROM frontier f JOIN urls u ON u.id=f.url_id "
                                                  "ORDER BY u.url)")
                          ->value_or(""));
  };
  const auto done =
      std::tuple(std::int64_t{1}, std::uint64_t{0}, std::string("https://s/a=2 https://s/b=1 https://s/c=2"));
  EXPECT_EQ(frontier(), done);
  ASSERT_TRUE(store->take_each_stored_page([&](std::int64_t id, core::PageRecord&& r) {
    r.inlinks = 7;
    auto prepared = store->prepare_stored_page(id, r);
    EXPECT_TRUE(prepared && store->queue_prepared(std::move(*prepared)));
    return true;
  }));
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(count_rows(dir.file("crawl.brinvalk"), "SELECT count(*) FROM pages WHERE inlinks=7"), 2);
  EXPECT_EQ(frontier(), done);
  ASSERT_TRUE(store->reset_in_progress());
  EXPECT_EQ(urls_of(*store->claim_frontier_batch(10)), (std::vector<std::string>{"https://s/b"}));
}

TEST(Frontier, FailedEnqueueIsRetriedInFull) {
  TempDir dir;
  auto store = fresh(dir);
  {
    auto w = open_connection(dir.file("crawl.brinvalk"), ConnectionRole::Writer);
    ASSERT_TRUE(w->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON frontier WHEN (SELECT url FROM urls WHERE id=NEW.url_id)='https://s/bad'"
        " BEGIN SELECT RAISE(ABORT,'refused'); END"));
  }
  EXPECT_FALSE(store->enqueue_frontier({{"https://s/a", 0}, {"https://s/b", 0}, {"https://s/bad", 0}}));
  {
    auto w = open_connection(dir.file("crawl.brinvalk"), ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("DROP TRIGGER refuse"));
  }
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/a", 0}, {"https://s/b", 0}, {"https://s/bad", 0}}), 3u);
  EXPECT_EQ(*store->enqueue_frontier({{"https://s/b", 1}, {"https://s/c", 1}}), 1u);
  EXPECT_EQ(store->pending_frontier_count(), 4u);
  EXPECT_EQ(urls_of(*store->claim_frontier_batch(10)),
            (std::vector<std::string>{"https://s/a", "https://s/b", "https://s/bad", "https://s/c"}));
}

TEST(PageReaders, RecordsHtmlAndFailures) {
  TempDir dir;
  auto config = core::default_crawl_config();
  config.store_html = true;
  auto store = *CrawlStore::create(dir.file("crawl.brinvalk"), config);
  auto page = make_page("https://s/a");
  page.fetch.body = "caf\xe9";  // Latin-1
  page.fetch.rendered_html = "caf\xe9";
  ASSERT_TRUE(store->queue_page(page));
  ASSERT_TRUE(store->queue_page(make_page("https://s/b")));

  auto rec = store->page_record_by_url("https://s/a");  // still buffered: the reader flushes
  ASSERT_TRUE(rec && *rec);
  EXPECT_EQ((*rec)->fetch.body, "");
  EXPECT_EQ((*rec)->data, page.data);
  EXPECT_EQ(*store->page_record_by_url("https://s/A"), std::nullopt);

  auto html = store->page_html_by_url("https://s/a");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message, "incomplete utf-8 byte sequence from index 3");
  ASSERT_TRUE(store->queue_page(make_page("https://s/c")));
  {
    auto w = open_connection(dir.file("crawl.brinvalk"), ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("UPDATE page_html SET rendered=NULL WHERE id=1"));
  }
  EXPECT_EQ((**store->page_html_by_url("https://s/a")).body, "caf\xe9");

  int seen = 0;
  ASSERT_TRUE(store->for_each_page_record([&](const core::PageRecord&) { return ++seen < 1; }));
  EXPECT_EQ(seen, 1);
  {
    auto w = open_connection(dir.file("crawl.brinvalk"), ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("UPDATE page_blobs SET data=x'02' WHERE id=(SELECT id FROM urls WHERE url='https://s/b')"));
  }
  seen = 0;
  auto walk = store->for_each_page_record([&](const core::PageRecord&) { return ++seen > 0; });
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.error().message, "unknown blob codec");
  EXPECT_EQ(seen, 1);
}

// A walk longer than one batch of records: each record once, in store
// order, while the next batch is decoded; a stop or a damaged record ends
// it at that record, at a batch's edge or within one, and at the last.
TEST(PageReaders, WalkAcrossBatchesStopsAndFailsAtTheRecord) {
  TempDir dir;
  auto store = fresh(dir);
  constexpr int kPages = 100;
  for (int i = 0; i < kPages; ++i) ASSERT_TRUE(store->queue_page(make_page("https://s/" + std::to_string(i))));
  ASSERT_TRUE(store->flush());
  std::vector<std::string> all;
  ASSERT_TRUE(store->for_each_page_record([&](const core::PageRecord& r) {
    all.push_back(r.url);
    return true;
  }));
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kPages));
  for (int i = 0; i < kPages; ++i) EXPECT_EQ(all[i], "https://s/" + std::to_string(i));
  // Handed over to be kept, the records are those the walk shows, in order.
  std::vector<core::PageRecord> shown, taken;
  ASSERT_TRUE(store->for_each_page_record([&](const core::PageRecord& r) {
    shown.push_back(r);
    return true;
  }));
  ASSERT_TRUE(store->take_each_page_record([&](core::PageRecord&& r) {
    taken.push_back(std::move(r));
    return taken.size() < 40;
  }));
  ASSERT_EQ(taken.size(), 40u);
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], shown[i]) << i;

  for (int stop : {1, 32, 33, 40, 64, 97, 100}) {
    int seen = 0;
    ASSERT_TRUE(store->for_each_page_record([&](const core::PageRecord&) { return ++seen < stop; }));
    EXPECT_EQ(seen, stop) << "stop at " << stop;
  }
  for (int damaged : {1, 33, 70, 100}) {
    TempDir other;
    auto copy = fresh(other);
    for (int i = 0; i < kPages; ++i) ASSERT_TRUE(copy->queue_page(make_page("https://s/" + std::to_string(i))));
    ASSERT_TRUE(copy->flush());
    {
      auto w = open_connection(other.file("crawl.brinvalk"), ConnectionRole::Writer);
      ASSERT_TRUE(w->execute("UPDATE page_blobs SET data=x'02' WHERE id=(SELECT id FROM urls WHERE url=?1)",
                             "https://s/" + std::to_string(damaged - 1)));
    }
    int seen = 0;
    auto walk = copy->for_each_page_record([&](const core::PageRecord&) { return ++seen > 0; });
    ASSERT_FALSE(walk) << "damaged " << damaged;
    EXPECT_EQ(walk.error().message, "unknown blob codec");
    EXPECT_EQ(seen, damaged - 1) << "damaged " << damaged;
  }
  // A row whose record is not a blob at all cannot even be read: the
  // records read before it, still waiting in the batches, are visited first.
  for (int unreadable : {1, 32, 33, 40, 100}) {
    TempDir other;
    auto copy = fresh(other);
    for (int i = 0; i < kPages; ++i) ASSERT_TRUE(copy->queue_page(make_page("https://s/" + std::to_string(i))));
    ASSERT_TRUE(copy->flush());
    {
      auto w = open_connection(other.file("crawl.brinvalk"), ConnectionRole::Writer);
      ASSERT_TRUE(w->execute("UPDATE page_blobs SET data='text' WHERE id=(SELECT id FROM urls WHERE url=?1)",
                             "https://s/" + std::to_string(unreadable - 1)));
    }
    std::vector<std::string> urls;
    auto walk = copy->for_each_page_record([&](const core::PageRecord& r) {
      urls.push_back(r.url);
      return true;
    });
    ASSERT_FALSE(walk) << "unreadable " << unreadable;
    EXPECT_NE(walk.error().message.find("invalid column type TEXT"), std::string::npos) << walk.error().message;
    ASSERT_EQ(urls.size(), static_cast<std::size_t>(unreadable - 1)) << "unreadable " << unreadable;
    for (int i = 0; i + 1 < unreadable; ++i) EXPECT_EQ(urls[i], "https://s/" + std::to_string(i));
    // A visitor that stops before the row never meets it.
    int seen = 0;
    if (unreadable > 1) EXPECT_TRUE(copy->for_each_page_record([&](const core::PageRecord&) { return ++seen < unreadable - 1; }));
  }
}

// The status walk shows each page's URL, scope, robots block, status, size
// and redirect chain as its full record has them: from the row, or for a
// redirect (a chain, or a 3xx answer without one) from the record; in store
// order, across runs of rows, and a stop ends it.
TEST(PageReaders, StatusWalkShowsTheRecordsAnswers) {
  TempDir dir;
  auto store = fresh(dir);
  auto moved = make_page_of("https://s/moved", 200);
  moved.fetch.redirect_chain = {core::RedirectHop{"https://s/moved", 301, "/"}};
  auto unanswered_hop = make_page_of("https://s/hop0", 404);
  unanswered_hop.fetch.redirect_chain = {core::RedirectHop{"https://s/hop0", 0, "/x"}};
  auto blocked = make_page_of("https://s/blocked", 0);
  blocked.blocked_by_robots = true;
  auto big = make_page_of("https://x/big", 500, false);
  big.fetch.size_bytes = std::uint64_t{1} << 40;
  std::vector<core::PageRecord> pages{moved, unanswered_hop, blocked, big, make_page_of("https://s/found", 302),
                                      make_page_of("https://s/silent", 0)};
  for (int i = 0; i < 5000; ++i) pages.push_back(make_page("https://s/p" + std::to_string(i)));
  for (const auto& p : pages) ASSERT_TRUE(store->queue_page(p));
  ASSERT_TRUE(store->flush());
  auto facts = [](const core::PageRecord& r) {
    return std::tuple(r.url, r.is_internal, r.blocked_by_robots, r.fetch.status, r.fetch.size_bytes,
                      r.fetch.redirect_chain);
  };
  std::vector<decltype(facts(pages[0]))> want, got;
  ASSERT_TRUE(store->for_each_page_record([&](const core::PageRecord& r) {
    want.push_back(facts(r));
    return true;
  }));
  ASSERT_TRUE(store->for_each_page_status([&](const core::PageRecord& r) {
    got.push_back(facts(r));
    return true;
  }));
  ASSERT_EQ(want.size(), pages.size());
  EXPECT_EQ(got, want);
  std::size_t seen = 0;
  ASSERT_TRUE(store->for_each_page_status([&](const core::PageRecord&) { return ++seen < 4100; }));
  EXPECT_EQ(seen, 4100u);
}

// A long walk (a plugin's, beside the analysis's write-back) reads in short
// transactions: what is committed while it goes on can be copied into the
// file before the walk ends, and every record is still visited once, in
// store order.
TEST(PageReaders, ALongWalkLetsTheLogBeCopiedWhileItGoesOn) {
  TempDir dir;
  const std::string path = dir.file("crawl.brinvalk");
  auto store = fresh(dir);
  constexpr int kPages = 3000, kAdded = 300;
  for (int i = 0; i < kPages; ++i) ASSERT_TRUE(store->queue_page(make_page("https://s/" + std::to_string(i))));
  ASSERT_TRUE(store->flush());
  auto other = open_connection(path, ConnectionRole::Writer);
  ASSERT_TRUE(other);
  std::vector<std::string> seen;
  int log = -1, copied = -2;
  ASSERT_TRUE(store->for_each_page_record([&](const core::PageRecord& r) {
    seen.push_back(r.url);
    if (seen.size() == 1500) {
      for (int i = 0; i < kAdded; ++i)
        if (!store->queue_page(make_page("https://s/added/" + std::to_string(i)))) return false;
      if (!store->flush()) return false;
    }
    // (Busy only while the store's own checkpoint runs.)
    for (int rc = SQLITE_BUSY, tries = 0; seen.size() == 2500 && rc == SQLITE_BUSY && tries < 500; ++tries) {
      rc = sqlite3_wal_checkpoint_v2(other->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
      if (rc == SQLITE_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }));
  EXPECT_GT(log, 0);
  EXPECT_EQ(copied, log);
  ASSERT_GE(seen.size(), static_cast<std::size_t>(kPages));
  for (int i = 0; i < kPages; ++i) EXPECT_EQ(seen[i], "https://s/" + std::to_string(i));
  std::set<std::string> once(seen.begin(), seen.end());
  EXPECT_EQ(once.size(), seen.size());
}

// A writer killed mid-crawl leaves a sound file that loses at most the
// unflushed batch, and the frontier resumes after a reset.
TEST(CrashSafety, KilledWriterLeavesASoundFile) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  {
    auto store = *CrawlStore::create(path, core::default_crawl_config());
    std::vector<FrontierEntry> all;
    for (int i = 0; i < 20000; ++i) all.push_back({"https://s/" + std::to_string(i), 1});
    ASSERT_TRUE(store->enqueue_frontier(all));
  }
  // The child tells through a pipe when its first batch is committed; it is
  // killed only then, while it goes on writing.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto store = CrawlStore::open(path);
    if (!store) _exit(1);
    bool told = false;
    for (;;) {
      auto batch = (*store)->claim_frontier_batch(50);
      if (!batch || batch->empty()) _exit(2);
      for (const auto& e : *batch) {
        if (!(*store)->queue_page_with(make_page(e.url, e.depth), make_links(e.url, 20), {})) _exit(3);
      }
      if (!told && (*store)->page_count() > 0) {
        told = ::write(ready[1], "1", 1) == 1;
        if (!told) _exit(4);
      }
    }
  }
  close(ready[1]);
  char byte = 0;
  ssize_t got = ::read(ready[0], &byte, 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 1) << "the child committed no batch";
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended early: " << WEXITSTATUS(status);

  auto store = CrawlStore::open(path);
  ASSERT_TRUE(store) << store.error().display();
  auto lease = (*store)->take_reader();
  EXPECT_EQ(**lease->conn().query_value<std::string>("PRAGMA integrity_check"), "ok");
  std::uint64_t pages = (*store)->page_count();
  EXPECT_GT(pages, 0u);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM links"), static_cast<std::int64_t>(pages) * 20);
  // Claimed but unwritten rows go back to the queue; written ones are done.
  ASSERT_TRUE((*store)->reset_in_progress());
  EXPECT_EQ((*store)->pending_frontier_count(), 20000u - pages);
  auto next = (*store)->claim_frontier_batch(5);
  ASSERT_EQ(next->size(), 5u);
  EXPECT_FALSE(*(*store)->page_row_by_url((*next)[0].url));
}
