#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "brinvalk/core/time.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {
std::shared_ptr<CrawlStore> new_store(const TempDir& dir, bool store_html = false) {
  auto config = core::default_crawl_config();
  config.start_urls = {"https://example.com/"};
  config.store_html = store_html;
  auto s = CrawlStore::create(dir.file("crawl.brinvalk"), config);
  EXPECT_TRUE(s) << s.error().display();
  return *s;
}
}  // namespace

TEST(CrawlStoreLifecycle, CreateOpenAndMeta) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  {
    auto store = new_store(dir);
    EXPECT_EQ(*store->crawl_state(), core::CrawlState::Idle);
    ASSERT_TRUE(store->set_state(core::CrawlState::Running));
    ASSERT_TRUE(store->set_health_score({87, 120, 16}));
    ASSERT_TRUE(store->set_elapsed_secs(42));
    ASSERT_TRUE(store->set_site_facts({"https://example.com", std::nullopt, 404}));
  }
  auto c = open_connection(path, ConnectionRole::Peek);
  auto created = **read_meta(*c, "created_at");
  EXPECT_TRUE(core::parse_instant(created)) << created;
  EXPECT_EQ(created.substr(created.size() - 6), "+00:00");
  EXPECT_EQ(**read_meta(*c, "page_count"), "0");

  auto store = CrawlStore::open(path);
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->config().start_urls, std::vector<std::string>{"https://example.com/"});
  EXPECT_EQ(*(*store)->crawl_state(), core::CrawlState::Running);
  EXPECT_EQ(**(*store)->health_score(), (core::HealthRecord{87, 120, 16}));
  EXPECT_EQ(**(*store)->elapsed_secs(), 42u);
  EXPECT_EQ((**(*store)->site_facts()).llms_txt_status, 404);

  // Unreadable values read as absent or idle.
  {
    auto w = open_connection(path, ConnectionRole::Writer);
    ASSERT_TRUE(write_meta(*w, "state", "Running"));
    ASSERT_TRUE(write_meta(*w, "health_score", "{bad"));
  }
  EXPECT_EQ(*(*store)->crawl_state(), core::CrawlState::Idle);
  EXPECT_EQ(*(*store)->health_score(), std::nullopt);

  auto again = CrawlStore::create(path, core::default_crawl_config());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, path + " already exists");
}

TEST(CrawlStoreLifecycle, OpenRefusals) {
  TempDir dir;
  auto missing = CrawlStore::open(dir.file("none.brinvalk"));
  EXPECT_EQ(missing.error().message, dir.file("none.brinvalk") + " does not exist");

  auto no_config = create_crawl_file(dir.file("bare.brinvalk"), nullptr);
  ASSERT_TRUE(no_config);
  auto bare = CrawlStore::open(dir.file("bare.brinvalk"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message, "crawl file has no config");

  std::ofstream(dir.file("text.brinvalk")) << "not sqlite at all, just text that is long enough";
  EXPECT_FALSE(CrawlStore::open(dir.file("text.brinvalk")));
}

// A path SQLite could open, but not under the longer name the new file is
// made with, is refused up front by its length; the longest allowed works.
TEST(CrawlStoreLifecycle, CreateRefusesAPathTooLongByItsLength) {
  TempDir dir;
  std::string folder = dir.path();
  while (folder.size() < 400) folder += "/" + std::string(99, 'd');
  std::filesystem::create_directories(folder);
  const std::size_t longest = static_cast<std::size_t>(sqlite3_vfs_find(nullptr)->mxPathname) - 8;
  const std::size_t most = longest - 27;  // "." + name + "." + 16 hex digits + ".creating"
  auto path_of = [&](std::size_t length) {
    return folder + "/" + std::string(length - folder.size() - 1 - 9, 'c') + ".brinvalk";
  };
  const std::string too_long = path_of(most + 1);
  auto refused = CrawlStore::create(too_long, core::default_crawl_config());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, too_long + ": its path is " + std::to_string(most + 1) +
                                         " bytes long, a crawl file's may be at most " + std::to_string(most));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  auto made = CrawlStore::create(path_of(most), core::default_crawl_config());
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ((*made)->page_count(), 0u);
}

// A disk that fills while the new file is made: the error names the crawl's
// path, not the temporary name it was made under, and nothing is left.
TEST(CrawlStoreLifecycle, AFailedCreationNamesTheCrawlsPath) {
  TempDir dir;
  const std::string path = dir.file("full.brinvalk");
  auto made = create_crawl_file(path, [](sqlite::Connection& c) -> core::Status {
    if (auto st = c.exec("PRAGMA max_page_count=1"); !st) return st;
    return write_meta(c, "config", std::string(100000, 'x'));
  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, path + ": database or disk is full");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A crawl file being built holds its temporary file against the clean-up of
// what killed builds left: the build goes on, and the clean-up removes only
// a temporary file no one holds, with its journal.
TEST(CrawlStoreLifecycle, ACreationUnderWayKeepsItsTemporaryFile) {
  TempDir dir;
  const std::string left = dir.file(".killed.brinvalk.00112233445566aa.creating");
  std::ofstream(left) << "SQLite format 3";
  std::ofstream(left + "-journal") << "x";
  auto made = create_crawl_file(dir.file("new.brinvalk"), [&](sqlite::Connection& c) -> core::Status {
    remove_abandoned_creations(dir.path());
    return write_meta(c, "config", "{}");
  });
  ASSERT_TRUE(made) << made.error().display();
  made->close();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"new.brinvalk"});
}

TEST(CrawlStoreLifecycle, ReaderPoolKeepsEightIdle) {
  TempDir dir;
  auto store = new_store(dir);
  {
    std::vector<ReaderLease> leases;
    for (int i = 0; i < 20; ++i) leases.push_back(std::move(*store->take_reader()));
    EXPECT_EQ(store->idle_readers(), 0u);
  }
  EXPECT_EQ(store->idle_readers(), 8u);
  auto lease = store->take_reader();
  EXPECT_FALSE(write_meta(lease->conn(), "x", "y"));  // readers cannot write
}

TEST(CrawlStoreLifecycle, IdleReadersHandBackTheirPageCaches) {
  TempDir dir;
  auto store = new_store(dir);
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + std::to_string(i))));
  ASSERT_TRUE(store->flush());
  auto cache_used = [](ReaderLease& lease) {
    int used = 0, high = 0;
    sqlite3_db_status(lease.conn().handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
    return used;
  };
  const auto read_all = [](ReaderLease& lease) {
    return lease.conn().query_value<std::int64_t>("SELECT sum(length(data)) FROM page_blobs");
  };
  std::optional<std::int64_t> bytes;
  {
    auto lease = store->take_reader();
    ASSERT_TRUE(lease);
    bytes = *read_all(*lease);
    EXPECT_GT(cache_used(*lease), 100 << 10);
  }
  store->release_idle_readers();
  auto lease = store->take_reader();  // the one given back
  ASSERT_TRUE(lease);
  EXPECT_LT(cache_used(*lease), 100 << 10);
  EXPECT_EQ(*read_all(*lease), bytes);
}

TEST(CrawlStoreLifecycle, CloseBuildsSortIndexesAndTruncatesWal) {
  TempDir dir;
  auto store = new_store(dir);
  std::string path = dir.file("crawl.brinvalk");
  // Batches whose log the background checkpoints copy while close runs.
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + std::to_string(i))));
  ASSERT_TRUE(store->close());
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_pages_s_%'"), 43);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages"), 3000);
  auto reopened = CrawlStore::open(path);
  ASSERT_TRUE(reopened);
}

// Ahead of the write-back, the sort indexes of the columns it leaves alone;
// a stop ends the run between two indexes; prepare_close makes the rest.
TEST(CrawlStoreLifecycle, SortIndexesMadeAheadLeaveTheLaterColumns) {
  TempDir dir;
  auto store = new_store(dir);
  std::string path = dir.file("crawl.brinvalk");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + std::to_string(i))));
  ASSERT_TRUE(store->flush());
  auto indexes = [&] { return count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_pages_s_%'"); };
  auto has = [&](const std::string& name) {
    return count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='" + name + "'") == 1;
  };
  const std::array<std::string_view, 3> later = {"inlinks", "title", "h2_len"};
  std::atomic<bool> stop = true;
  ASSERT_TRUE(store->prepare_sort_indexes(later, stop));
  EXPECT_EQ(indexes(), 0);
  stop = false;
  ASSERT_TRUE(store->prepare_sort_indexes(later, stop));
  EXPECT_EQ(indexes(), 41);
  EXPECT_TRUE(has("idx_pages_s_status"));
  EXPECT_TRUE(has("idx_pages_s_lists"));
  EXPECT_FALSE(has("idx_pages_s_inlinks"));
  EXPECT_FALSE(has("idx_pages_s_title"));
  EXPECT_FALSE(has("idx_pages_s_h2_len"));
  ASSERT_TRUE(store->prepare_close());
  EXPECT_EQ(indexes(), 44);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages INDEXED BY idx_pages_s_title"), 50);
  ASSERT_TRUE(store->close());
}

// Another program reading the crawl as its writer ends (a viewer, a command
// line read): what the writer wrote last is in the file itself, not only in
// the log a copy of the file would leave behind.
TEST(CrawlStoreLifecycle, LastWritesReachTheFileWhileAnotherProgramReadsIt) {
  TempDir dir;
  auto store = new_store(dir);
  const std::string path = dir.file("crawl.brinvalk");
  ASSERT_TRUE(store->queue_page(make_page("https://example.com/")));
  ASSERT_TRUE(store->close());
  // A read under way in the sqlite3 shell, a process of its own that cannot
  // copy the log into the file: its snapshot is older than the last write.
  int to_shell[2], from_shell[2];
  ASSERT_EQ(::pipe(to_shell), 0);
  ASSERT_EQ(::pipe(from_shell), 0);
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    ::dup2(to_shell[0], 0);
    ::dup2(from_shell[1], 1);
    for (int fd : {to_shell[0], to_shell[1], from_shell[0], from_shell[1]}) ::close(fd);
    ::execlp("sqlite3", "sqlite3", "-readonly", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_shell[0]);
  ::close(from_shell[1]);
  const std::string begin = "BEGIN;\nSELECT COUNT(*) FROM pages;\n";
  ASSERT_EQ(::write(to_shell[1], begin.data(), begin.size()), static_cast<ssize_t>(begin.size()));
  char answer[8] = {};
  ASSERT_EQ(::read(from_shell[0], answer, 2), 2);  // "1\n": the read has begun
  ASSERT_TRUE(store->set_state(core::CrawlState::Finished));
  // The writer ends while the read is under way; the read ends a moment later.
  std::thread ending([&store] { store.reset(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string commit = "COMMIT;\n";
  ASSERT_EQ(::write(to_shell[1], commit.data(), commit.size()), static_cast<ssize_t>(commit.size()));
  ::close(to_shell[1]);
  ending.join();
  int status = 0;
  ::waitpid(shell, &status, 0);
  ::close(from_shell[0]);
  const std::string copy = dir.file("copy.brinvalk");
  std::filesystem::copy_file(path, copy);
  EXPECT_EQ(count_rows(copy, "SELECT COUNT(*) FROM meta WHERE key='state' AND value='finished'"), 1);
}

TEST(CrawlStoreLifecycle, LookupIndexesArePutOffOnlyWhileNothingIsStored) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  auto store = new_store(dir);
  constexpr const char* kIndexes =
      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_links_to', 'idx_issues_url', 'idx_pages_url')";
  auto indexed = [&] { return count_rows(path, kIndexes); };
  auto page_url = [&](const std::string& url) {
    auto row = store->page_row_by_url(url);
    EXPECT_TRUE(row) << row.error().display();
    // The cheap check agrees with the row.
    auto known = store->has_page(url);
    EXPECT_TRUE(known) << known.error().display();
    if (row && known) EXPECT_EQ(*known, row->has_value()) << url;
    return row && *row ? (*row)->url : std::string("none");
  };
  auto inbound = [&](const std::string& url) {
    return store->query_links(url, LinkDirection::Inbound, 0, 10)->total;
  };
  auto findings = [&](const std::string& url) {
    std::vector<std::string> ids;
    auto issues = store->issues_for_url(url);
    EXPECT_TRUE(issues) << issues.error().display();
    if (issues)
      for (const auto& i : *issues) ids.push_back(i.issue_id + "/" + i.detail.value_or(""));
    return ids;
  };
  auto findings_index = [&] { return count_rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_issues_url'"); };
  ASSERT_EQ(indexed(), 3);
  ASSERT_TRUE(store->defer_lookup_indexes());
  // The findings' index stays: they come page by page, at its end.
  EXPECT_EQ(indexed(), 1);
  EXPECT_EQ(findings_index(), 1);
  ASSERT_TRUE(store->queue_page(make_page("https://example.com/a")));
  ASSERT_TRUE(store->queue_links(make_links("https://example.com/", 3)));
  ASSERT_TRUE(store->queue_issues({{"h1.missing", "https://example.com/a", std::nullopt},
                                   {"title.long", "https://example.com/a", "2"},
                                   {"title.long", "https://example.com/a", "1"},
                                   {"h1.missing", "https://example.com/b", std::nullopt},
                                   {"content.thin", "https://example.com/b", std::nullopt}}));
  auto target = make_links("https://example.com/", 1).front().to;
  const std::vector<std::string> of_a{"h1.missing/", "title.long/1", "title.long/2"};
  // Found by reading every link, and by one look per finding id, meanwhile.
  EXPECT_EQ(inbound(target), 1);
  EXPECT_EQ(findings("https://example.com/a"), of_a);
  EXPECT_TRUE(findings("https://example.com/none").empty());
  // A page by its URL through the URL table; a URL known without a page has none.
  EXPECT_EQ(page_url("https://example.com/a"), "https://example.com/a");
  EXPECT_EQ(page_url(target), "none");
  EXPECT_EQ(page_url("https://example.com/never"), "none");
  ASSERT_TRUE(store->build_lookup_indexes());
  EXPECT_EQ(indexed(), 3);
  EXPECT_EQ(inbound(target), 1);
  EXPECT_EQ(findings("https://example.com/a"), of_a);
  EXPECT_EQ(page_url("https://example.com/a"), "https://example.com/a");
  ASSERT_TRUE(store->build_lookup_indexes());  // built already: nothing to do
  // Rows stored: the indexes stay, for a resumed crawl would have to build them again.
  ASSERT_TRUE(store->defer_lookup_indexes());
  EXPECT_EQ(indexed(), 3);

  // A crawl that ends without building them: close() does.
  TempDir other;
  std::string closed_path = other.file("crawl.brinvalk");
  {
    auto closed = new_store(other);
    ASSERT_TRUE(closed->defer_lookup_indexes());
    ASSERT_TRUE(closed->queue_links(make_links("https://example.com/", 2)));
    ASSERT_TRUE(closed->close());
  }
  EXPECT_EQ(count_rows(closed_path, kIndexes), 3);
}

TEST(CrawlStoreLifecycle, WriterOfAFileLeftWithoutTheLookupIndexesBuildsThem) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  auto index_count = [&] {
    return count_rows(path,
                      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_links_to', 'idx_issues_url', 'idx_pages_url')");
  };
  {
    auto store = new_store(dir);
    ASSERT_TRUE(store->defer_lookup_indexes());
    ASSERT_TRUE(store->queue_links(make_links("https://example.com/", 2)));
    ASSERT_TRUE(store->queue_issues({{"h1.missing", "https://example.com/a", std::nullopt}}));
    ASSERT_TRUE(store->flush());
  }  // ended as a killed crawl ends: not closed
  ASSERT_EQ(index_count(), 1);
  // As an earlier version left it: without the findings' index either.
  {
    auto c = open_connection(path, ConnectionRole::Writer);
    ASSERT_TRUE(c) << c.error().display();
    ASSERT_TRUE(c->exec("DROP INDEX idx_issues_url"));
  }
  auto reader = CrawlStore::open(path);
  ASSERT_TRUE(reader) << reader.error().display();
  EXPECT_EQ(index_count(), 0);  // reading writes nothing
  auto found = (*reader)->issues_for_url("https://example.com/a");
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().issue_id, "h1.missing");
  ASSERT_TRUE((*reader)->claim_writer());
  EXPECT_EQ(index_count(), 3);
}

// A reader that kept the log from being copied whole lets go: the rest is
// copied without another write (after a crawl's last commit none comes).
TEST(CrawlStoreLifecycle, ALogAReaderHeldIsCopiedOnceItLetsGo) {
  TempDir dir;
  const std::string path = dir.file("crawl.brinvalk");
  auto store = new_store(dir);
  auto batch = [&](const std::string& prefix) {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + prefix + std::to_string(i))));
    ASSERT_TRUE(store->flush());
  };
  batch("a/");
  auto reader = open_connection(path, ConnectionRole::Reader);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM pages;"));
  batch("b/");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the store's first try meets the reader
  const auto held = std::filesystem::file_size(path);
  ASSERT_TRUE(reader->exec("COMMIT"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::file_size(path) == held && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(std::filesystem::file_size(path), held);
}

TEST(CrawlStoreLifecycle, CommittedBatchesReachTheFileWithoutFurtherCalls) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  auto store = new_store(dir);
  const auto created = std::filesystem::file_size(path);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + std::to_string(i))));
  ASSERT_TRUE(store->flush());
  // The log is copied into the file in the background, not at the next write.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::file_size(path) == created && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(std::filesystem::file_size(path), created);
  store.reset();
  // The last connection to close removes the log and its index.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages"), 200);
}


// Looking at a crawl (the desktop's or the command line's tables) leaves
// nothing beside its file, as long as nothing else holds it open.
TEST(CrawlStoreLifecycle, AHandleThatOnlyReadLeavesNoLogBehind) {
  TempDir dir;
  const std::string path = dir.file("crawl.brinvalk");
  {
    auto store = new_store(dir);
    ASSERT_TRUE(store->queue_page(make_page("https://example.com/a")));
  }
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
  auto look = [&] {
    auto store = *CrawlStore::open(path);
    ASSERT_FALSE(store->has_writer());
    UrlQuery q;
    q.limit = 10;
    auto page = store->query_pages(q);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->total, 1u);
  };
  look();
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));

  // Nor does a crawl file that open() refuses.
  const std::string refused = dir.file("refused.brinvalk");
  std::filesystem::copy_file(path, refused);
  ASSERT_TRUE(open_connection(refused, ConnectionRole::Writer)->exec("DELETE FROM meta WHERE key='config'"));
  ASSERT_FALSE(std::filesystem::exists(refused + "-wal"));
  EXPECT_EQ(CrawlStore::open(refused).error().message, "crawl file has no config");
  EXPECT_FALSE(std::filesystem::exists(refused + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(refused + "-shm"));

  // Nor a damaged one, whose first read fails (a file cut short).
  const std::string damaged = dir.file("damaged.brinvalk");
  std::filesystem::copy_file(path, damaged);
  std::filesystem::resize_file(damaged, 8192);
  auto opened = CrawlStore::open(damaged);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message.find("malformed"), std::string::npos) << opened.error().message;
  EXPECT_FALSE(std::filesystem::exists(damaged + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(damaged + "-shm"));

  // While another connection reads it, the log stays: it is theirs too.
  auto other = open_connection(path, ConnectionRole::Reader);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("SELECT COUNT(*) FROM pages"));
  look();
  EXPECT_TRUE(std::filesystem::exists(path + "-shm"));
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages"), 1);
}

// Another crawl of two pages, built beside `path` and renamed over it.
void put_another_crawl_at(TempDir& dir, const std::string& path) {
  auto config = core::default_crawl_config();
  config.start_urls = {"https://other.test/"};
  {
    auto other = *CrawlStore::create(dir.file("other.brinvalk"), config);
    ASSERT_TRUE(other->queue_page(make_page("https://other.test/1")));
    ASSERT_TRUE(other->queue_page(make_page("https://other.test/2")));
  }
  std::filesystem::rename(dir.file("other.brinvalk"), path);
}
// A file moved, replaced or deleted while its log still holds pages: the
// handle, once dropped, leaves no log under the old name for the file put
// there to be read through, and a moved file keeps what was committed to it.
TEST(CrawlStoreLifecycle, ALogLeftByAFileMovedWhileOpenIsNotReadAsAnotherFiles) {
  for (std::string how : {"replaced", "moved", "deleted"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    const std::string path = dir.file("crawl.brinvalk");
    const std::string moved_to = dir.file("moved.brinvalk");
    auto store = new_store(dir);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + std::to_string(i))));
    ASSERT_TRUE(store->flush());
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);
    if (how == "replaced") {
      put_another_crawl_at(dir, path);
    } else if (how == "moved") {
      std::filesystem::rename(path, moved_to);
    } else {
      std::filesystem::remove(path);
    }
    EXPECT_FALSE(store->queue_page(make_page("https://example.com/late")) && store->flush());
    store.reset();
    if (how == "replaced") {
      EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages"), 2);
      EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages WHERE url LIKE 'https://example.com/%'"), 0);
    } else if (how == "moved") {
      EXPECT_EQ(count_rows(moved_to, "SELECT COUNT(*) FROM pages"), 20);
    }
    if (std::filesystem::exists(path + "-wal")) EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
  }
}

// The log goes by the file's name: a handle whose file was replaced under that
// name, or deleted, writes nothing more, so the replacement reads as itself.
TEST(CrawlStoreLifecycle, AFileReplacedOrDeletedWhileOpenIsNotWrittenAgain) {
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    TempDir dir;
    std::string path = dir.file("crawl.brinvalk");
    auto store = new_store(dir);
    ASSERT_TRUE(store->queue_page(make_page("https://example.com/a")));
    ASSERT_TRUE(store->close());  // the log copied and emptied
    if (replaced) {
      put_another_crawl_at(dir, path);
    } else {
      std::filesystem::remove(path);
    }
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(store->queue_page(make_page("https://example.com/" + std::to_string(i))));
    auto failed = store->flush();
    EXPECT_FALSE(failed);
    if (!failed)
      EXPECT_EQ(failed.error().message,
                path + " was moved, replaced or deleted while it was open; nothing more is written to it");
    EXPECT_FALSE(store->set_state(core::CrawlState::Finished));
    if (replaced) {
      // Read while the first handle still holds its connections.
      EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages"), 2);
      EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM pages WHERE url LIKE 'https://example.com/%'"), 0);
    }
  }
}
