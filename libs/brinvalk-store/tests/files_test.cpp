#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "brinvalk/store/files.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

void make_crawl(const std::string& path, const std::string& start, const char* created_at, std::uint64_t pages) {
  auto config = core::default_crawl_config();
  config.start_urls = {start};
  ASSERT_TRUE(CrawlStore::create(path, config));
  auto w = open_connection(path, ConnectionRole::Writer);
  if (created_at) ASSERT_TRUE(write_meta(*w, "created_at", created_at));
  else ASSERT_TRUE(w->exec("DELETE FROM meta WHERE key='created_at'"));
  ASSERT_TRUE(write_meta(*w, "page_count", std::to_string(pages)));
}

}  // namespace

TEST(CrawlFiles, ListingNewestFirstSkippingOthers) {
  TempDir dir;
  EXPECT_TRUE(list_crawl_files(dir.file("missing"))->empty());

  make_crawl(dir.file("old.brinvalk"), "https://old/", "2023-01-01T00:00:00+00:00", 3);
  make_crawl(dir.file("new.brinvalk"), "https://new/", "2024-06-01T10:00:00.5+00:00", 7);
  make_crawl(dir.file("undated.brinvalk"), "https://undated/", nullptr, 0);
  {
    auto w = open_connection(dir.file("new.brinvalk"), ConnectionRole::Writer);
    ASSERT_TRUE(write_meta(*w, "state", "finished"));
    ASSERT_TRUE(write_meta(*w, "health_score", R"({"score":91,"pages":7,"pages_with_errors":1})"));
    ASSERT_TRUE(write_meta(*w, "elapsed_secs", "12"));
  }
  std::filesystem::copy_file(dir.file("old.brinvalk"), dir.file("upper.BRINVALK"));
  std::filesystem::copy_file(dir.file("old.brinvalk"), dir.file(".brinvalk"));
  std::ofstream(dir.file("old.brinvalk-wal")) << "";
  // The name a crawl being made holds until its file is renamed over it.
  std::ofstream(dir.file("starting.brinvalk")) << "";
  // A name that is not UTF-8 cannot be shown nor given back by name.
  std::filesystem::copy_file(dir.file("old.brinvalk"), dir.file("bad\xff.brinvalk"));
  {
    auto other = sqlite::Connection::open(dir.file("other.brinvalk"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(other->exec("PRAGMA user_version=1; CREATE TABLE t(x)"));
  }

  std::ostringstream log;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  std::vector<std::string> skipped;
  auto listed = list_crawl_files(dir.path(), nullptr, &skipped);
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(listed) << listed.error().display();
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{dir.file("bad\xff.brinvalk"), dir.file("other.brinvalk")}));
  EXPECT_NE(log.str().find("bad\uFFFD.brinvalk: its name is not valid UTF-8"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("\tskipping " + dir.file("other.brinvalk") + ": storage: not a Brinvalk crawl file"),
            std::string::npos)
      << log.str();
  EXPECT_EQ(log.str().find(".BRINVALK"), std::string::npos);
  EXPECT_EQ(log.str().find("starting.brinvalk"), std::string::npos) << log.str();
  ASSERT_EQ(listed->size(), 3u);
  const auto& newest = (*listed)[0];
  EXPECT_EQ(newest.path, dir.file("new.brinvalk"));
  EXPECT_EQ(newest.start_url, "https://new/");
  EXPECT_EQ(newest.page_count, 7u);
  EXPECT_EQ(newest.state, core::CrawlState::Finished);
  EXPECT_EQ(newest.health_score, 91);
  EXPECT_EQ(newest.elapsed_secs, 12u);
  EXPECT_EQ(newest.size_bytes, crawl_file_size(newest.path));
  EXPECT_GT(newest.size_bytes, 0u);
  EXPECT_EQ((*listed)[1].start_url, "https://old/");
  EXPECT_EQ((*listed)[2].start_url, "https://undated/");  // counts as 1970
  EXPECT_EQ((*listed)[2].health_score, std::nullopt);
}

// An unchanged file (same size and time) is answered from the cache; a
// changed or vanished one is not.
TEST(CrawlFiles, ListingCacheRereadsOnlyChangedFiles) {
  TempDir dir;
  make_crawl(dir.file("a.brinvalk"), "https://a/", "2024-01-01T00:00:00+00:00", 3);
  make_crawl(dir.file("b.brinvalk"), "https://b/", "2024-02-01T00:00:00+00:00", 4);
  CrawlSummaryCache cache;
  ASSERT_EQ(list_crawl_files(dir.path(), &cache)->size(), 2u);

  struct stat before {};
  ASSERT_EQ(::stat(dir.file("a.brinvalk").c_str(), &before), 0);
  {
    auto w = open_connection(dir.file("a.brinvalk"), ConnectionRole::Writer);
    ASSERT_TRUE(write_meta(*w, "page_count", "9"));
    ASSERT_TRUE(w->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  std::filesystem::remove(dir.file("a.brinvalk-wal"));
  std::filesystem::remove(dir.file("a.brinvalk-shm"));
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a.brinvalk").c_str(), times, 0), 0);
  make_crawl(dir.file("c.brinvalk"), "https://c/", "2024-03-01T00:00:00+00:00", 5);
  std::filesystem::remove(dir.file("b.brinvalk"));

  auto listed = list_crawl_files(dir.path(), &cache);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].start_url, "https://c/");
  EXPECT_EQ((*listed)[1].page_count, 3u);  // the cached summary of the untouched-looking file
  EXPECT_EQ(list_crawl_files(dir.path())->back().page_count, 9u);
}

TEST(CrawlFiles, PeekDeleteAndSize) {
  TempDir dir;
  std::string path = dir.file("c.brinvalk");
  EXPECT_FALSE(peek_crawl_config(path));
  EXPECT_FALSE(std::filesystem::exists(path));  // a peek creates nothing
  EXPECT_EQ(crawl_file_size(path), 0u);

  make_crawl(path, "https://s/", "2024-01-01T00:00:00+00:00", 2);
  {
    // Written before the accepted findings existed: the peek adds nothing.
    auto w = open_connection(path, ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("DROP TABLE accepted"));
  }
  auto peek = peek_crawl_config(path);
  ASSERT_TRUE(peek) << peek.error().display();
  EXPECT_EQ(peek->config.start_urls.front(), "https://s/");
  EXPECT_EQ(peek->page_count, 2u);
  EXPECT_TRUE(peek->accepted.empty());
  // A look at a crawl that nothing holds open leaves no log files beside it.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='accepted'"), 0);

  std::ofstream(path + "-wal") << "12345";
  EXPECT_EQ(crawl_file_size(path), std::filesystem::file_size(path) + 5);
  std::filesystem::remove(path);
  EXPECT_TRUE(delete_crawl_file(path));  // only the -wal is left
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_TRUE(delete_crawl_file(path));
}

// A crawl at its URL limit has no work left for a resume; its external
// pages are checked outside the limit and do not bring it there.
TEST(CrawlFiles, ListingCountsOnlyInternalPagesAgainstTheUrlLimit) {
  TempDir dir;
  struct Case {
    bool second_internal, work_left;
  };
  for (auto c : {Case{true, false}, Case{false, true}}) {
    auto config = core::default_crawl_config();
    config.max_urls = 2;
    auto path = dir.file(c.second_internal ? "at.brinvalk" : "below.brinvalk");
    {
      auto store = *CrawlStore::create(path, config);
      ASSERT_TRUE(store->queue_page(make_page_of("https://a.test/", 200)));
      ASSERT_TRUE(store->queue_page(make_page_of("https://b.test/", 200, c.second_internal)));
      ASSERT_TRUE(store->enqueue_frontier({{"https://a.test/next", 1}}));
      ASSERT_TRUE(store->close());
    }
    auto listed = list_crawl_files(dir.path());
    ASSERT_TRUE(listed);
    auto it = std::find_if(listed->begin(), listed->end(), [&](const auto& s) { return s.path == path; });
    ASSERT_NE(it, listed->end());
    EXPECT_EQ(it->page_count, 2u);
    EXPECT_EQ(it->work_left, c.work_left) << path;
  }
}

// A finished crawl's statistics say every frontier row is done; the
// listing's look for work left and an open's counts of it must still search
// the index, not read the whole frontier of every crawl file.
TEST(CrawlFiles, ListingLooksForWorkLeftThroughTheFrontierIndex) {
  TempDir dir;
  auto path = dir.file("big.brinvalk");
  make_crawl(path, "https://big/", "2024-01-01T00:00:00+00:00", 1);
  auto w = open_connection(path, ConnectionRole::Writer);
  ASSERT_TRUE(w->exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x<5000) "
                      "INSERT INTO frontier(url_id, depth, state) SELECT x, 1, 2 FROM n; ANALYZE;"));
  for (const char* sql : {kFrontierWorkSql, kFrontierWorkCountsSql}) {
    auto plan = w->prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
    ASSERT_TRUE(plan);
    std::string steps;
    while (*plan->step()) steps += *plan->row().text(3) + "\n";
    EXPECT_NE(steps.find("SEARCH frontier USING COVERING INDEX idx_frontier_q"), std::string::npos) << sql << "\n"
                                                                                                   << steps;
  }

  for (int state : {2, 0, 1}) {
    ASSERT_TRUE(w->exec("UPDATE frontier SET state=" + std::to_string(state) + " WHERE url_id=77"));
    EXPECT_EQ(*frontier_has_work(*w), state != 2) << state;
  }
}

// Only a regular file is opened: SQLite would open a FIFO or a device too,
// and reading a FIFO that no program writes waits for ever (the FIFO's other
// end is held open here, so that a read refused for its kind cannot hang).
TEST(CrawlFiles, OnlyARegularFileOpens) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.brinvalk");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(other_end, 0);
  const std::string device = dir.file("device.brinvalk");
  std::filesystem::create_symlink("/dev/null", device);
  const std::string folder = dir.file("folder.brinvalk");
  std::filesystem::create_directory(folder);
  for (const std::string& path : {fifo, device, folder}) {
    auto peek = peek_crawl_config(path);
    ASSERT_FALSE(peek) << path;
    EXPECT_EQ(peek.error().message, path + " does not exist");
    auto opened = CrawlStore::open(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().message, path + " does not exist");
  }
  ::close(other_end);
}

// SQLite opens the file a link names and keeps its log beside that file: a
// crawl reached through a link, its latest writes still in the log as a
// killed crawl leaves them, is read with them.
TEST(CrawlFiles, ACrawlReachedThroughALinkIsReadWithItsLog) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("elsewhere"));
  std::filesystem::create_directory(dir.file("crawls"));
  const std::string real = dir.file("elsewhere/real.brinvalk");
  const std::string link = dir.file("crawls/link.brinvalk");
  make_crawl(real, "https://s/", "2024-01-01T00:00:00+00:00", 0);
  std::filesystem::create_symlink(real, link);
  {
    auto w = sqlite::Connection::open(real, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(w);
    sqlite3_db_config(w->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_TRUE(w->exec("PRAGMA wal_autocheckpoint=0"));
    ASSERT_TRUE(write_meta(*w, "page_count", "7"));
    ASSERT_TRUE(write_meta(*w, "state", "paused"));
    ASSERT_TRUE(w->exec("INSERT INTO accepted(rule,url_id,note,at) VALUES('page_titles.missing',0,'',1)"));
  }
  ASSERT_GT(std::filesystem::file_size(real + "-wal"), 0u);

  auto listed = list_crawl_files(dir.file("crawls"));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().page_count, 7u);
  EXPECT_EQ(listed->front().state, core::CrawlState::Paused);
  EXPECT_EQ(listed->front().size_bytes, crawl_file_size(real));
  EXPECT_EQ(crawl_file_size(link), std::filesystem::file_size(real) + std::filesystem::file_size(real + "-wal"));

  auto peek = peek_crawl_config(link);
  ASSERT_TRUE(peek) << peek.error().display();
  EXPECT_EQ(peek->page_count, 7u);
  ASSERT_EQ(peek->accepted.size(), 1u);

  auto store = CrawlStore::open(link);
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(*(*store)->crawl_state(), core::CrawlState::Paused);
}
