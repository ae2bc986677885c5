#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sstream>
#include <thread>

#include <sqlite3.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/seams.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::plugin_data {
namespace {

namespace fs = std::filesystem;

void sqlite3(const fs::path& db, const std::string& sql) {
  std::string cmd = "sqlite3 '" + db.string() + "' \"" + sql + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::string text_row(std::size_t letters) { return R"({"text":")" + std::string(letters, 'x') + R"("})"; }

// One row of plugin "p" for each of `pages` URLs, staged in the queue.
Status stage_pages(PluginData& db, int pages, const std::string& data) {
  for (int i = 0; i < pages; ++i) db.queue_columns({"https://example.com/" + std::to_string(i), "p", data});
  return db.stage_columns();
}

TEST(PluginDb, RepeatedFlushFailureIsLoggedOnceAndItsRecoveryOnce) {
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  capture->set_pattern("%l %v");
  spdlog::set_default_logger(capture);
  NoPluginData db;
  Status full = unexpected(ServiceError::make(ServiceErrorKind::Storage, "database or disk is full"));
  db.log_flush({});
  for (int i = 0; i < 50; ++i) db.log_flush(full);
  db.log_flush({});
  db.log_flush({});
  db.log_flush(full);
  spdlog::set_default_logger(previous);
  EXPECT_EQ(log.str(),
            "warning plugin data flush failed: Storage: database or disk is full\n"
            "info plugin data flush works again\n"
            "warning plugin data flush failed: Storage: database or disk is full\n");
}

TEST(PluginDb, ColumnsAndDefinitionsAcrossReopening) {
  testing::TempDir tmp;
  auto path = tmp / "a.brinvalk-plugins.db";
  {
    auto db = *open_plugin_db(path);
    EXPECT_TRUE(db->flush_columns());  // nothing pending
    EXPECT_EQ(db->queue_columns({"u", "p", R"({"a":1})"}), 0u);
    EXPECT_EQ(db->queue_columns({"u", "p", R"({"a":2})"}), 1u);
    EXPECT_EQ(db->queue_columns({"u", "q", R"({"b":true})"}), 2u);
    // Read before a flush: columns_for_url flushes first; the later write wins.
    auto cols = *db->columns_for_url("u");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].first, "p");
    EXPECT_EQ(cols[0].second, *core::json::parse(R"({"a":2})"));
    EXPECT_TRUE(db->columns_for_url("none")->empty());
    db->store_issue_def({"plugin.p.x", "p", analysis::FilterKind::Notice, analysis::FilterPriority::High, "D", "F"});
    db->store_issue_def({"plugin.p.x", "q", analysis::FilterKind::Error, analysis::FilterPriority::Low, "other", ""});
  }
  // Rows of another writer: unknown words and broken column data.
  sqlite3(path, "INSERT INTO issue_defs VALUES('plugin.p.y','p','odd','urgent','','');"
                "INSERT INTO columns VALUES('u','r','[1]'),('u','s','{\\\"x\\\":1} junk'),('u','t','{\\\"x\\\":');");
  auto db = *open_plugin_db(path);
  db->store_issue_def({"plugin.p.x", "p", analysis::FilterKind::Error, analysis::FilterPriority::Low, "changed", ""});
  auto defs = *db->read_issue_defs();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0], (PluginIssueDef{"plugin.p.x", "p", analysis::FilterKind::Notice, analysis::FilterPriority::High,
                                     "D", "F"}));
  EXPECT_EQ(defs[1].kind, analysis::FilterKind::Error);
  EXPECT_EQ(defs[1].priority, analysis::FilterPriority::Low);
  EXPECT_EQ(db->columns_for_url("u")->size(), 2u);  // r, s and t are left out
}

// A flush writes its rows in key order: of the rows one URL and plugin got in
// a batch of many, the last one queued is the one kept.
TEST(PluginDb, TheLastRowQueuedForAUrlAndPluginIsKept) {
  testing::TempDir tmp;
  auto db = *open_plugin_db(tmp / "a.brinvalk-plugins.db");
  for (int round = 0; round < 5; ++round)
    for (const char* url : {"https://b/", "https://a/", "https://c/"})
      for (const char* plugin : {"q", "p"})
        db->queue_columns({url, plugin, R"({"round":)" + std::to_string(round) + "}"});
  ASSERT_TRUE(db->flush_columns());
  for (const char* url : {"https://a/", "https://b/", "https://c/"}) {
    auto cols = *db->columns_for_url(url);
    ASSERT_EQ(cols.size(), 2u) << url;
    for (const auto& [plugin, value] : cols) EXPECT_EQ(value, *core::json::parse(R"({"round":4})")) << url << plugin;
  }
}


// A running crawl's batches wait, durable, until a reader's flush sorts them
// in; the latest of several batches wins, and a database left with waiting
// rows (the process killed) gives them to its next reader.
TEST(PluginDb, StagedBatchesReachReadersInTheirOrder) {
  testing::TempDir tmp;
  auto path = tmp / "a.brinvalk-plugins.db";
  auto count = [&](const char* table) {
    std::string out = tmp.path().string() + "/count.txt";
    std::string cmd = "sqlite3 '" + path.string() + "' 'SELECT count(*) FROM " + table + "' > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::FILE* f = std::fopen(out.c_str(), "r");
    int n = -1;
    if (f) {
      EXPECT_EQ(std::fscanf(f, "%d", &n), 1);
      std::fclose(f);
    }
    return n;
  };
  {
    auto db = *open_plugin_db(path);
    for (int round = 0; round < 3; ++round) {
      db->queue_columns({"https://a/", "p", R"({"round":)" + std::to_string(round) + "}"});
      db->queue_columns({"https://b/", "p", R"({"b":1})"});
      ASSERT_TRUE(db->stage_columns());
    }
    EXPECT_EQ(count("columns_queue"), 6);
    EXPECT_EQ(count("columns"), 0);
    auto cols = *db->columns_for_url("https://a/");
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].second, *core::json::parse(R"({"round":2})"));
    EXPECT_EQ(count("columns_queue"), 0);
    EXPECT_EQ(count("columns"), 2);
  }
  sqlite3(path, "INSERT INTO columns_queue(url, plugin_id, data) VALUES('https://a/','p','{\\\"left\\\":1}');");
  auto db = *open_plugin_db(path);
  auto cols = *db->columns_for_url("https://a/");
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].second, *core::json::parse(R"({"left":1})"));
}
// A flush only appends to the log; the rows reach the file itself on the
// database's own thread, without another write.
// Descriptors of this process open on `path` itself.
int descriptors_on(const fs::path& path) {
  int n = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == path) ++n;
  }
  return n;
}

// A database only read (a crawl a server keeps open for its clients) has
// no copier's connection and thread; the first write starts them.
TEST(PluginDb, TheLogCopierStartsWithTheFirstWrite) {
  testing::TempDir tmp;
  auto path = fs::canonical(tmp.path()) / "a.brinvalk-plugins.db";
  auto db = *open_plugin_db(path);
  ASSERT_TRUE(db->columns_for_url("https://a/"));
  EXPECT_EQ(descriptors_on(path), 1);
  db->queue_columns({"https://a/", "p", R"({"a":1})"});
  ASSERT_TRUE(db->flush_columns());
  EXPECT_EQ(descriptors_on(path), 2);
  auto columns = db->columns_for_url("https://a/");
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 1u);
}

TEST(PluginDb, TheLogIsCopiedIntoTheFileBesideTheWrites) {
  testing::TempDir tmp;
  auto path = tmp / "a.brinvalk-plugins.db";
  auto db = *open_plugin_db(path);
  const auto before = fs::file_size(path);
  for (int i = 0; i < 200; ++i)
    db->queue_columns({"https://a/" + std::to_string(i), "p", R"({"text":")" + std::string(1000, 'x') + "\"}"});
  ASSERT_TRUE(db->flush_columns());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::file_size(path) < before + 200'000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(fs::file_size(path), before + 200'000);
}

// Per-URL data: the owner's alone, as the crawl file is, including a file an
// earlier version left readable.
// The queue's pages, freed once its rows are sorted into `columns`, are not
// written again (SQLite built to zero every freed page wrote the whole queue
// a second time, to the log and then the file).
TEST(PluginDb, SortingInTheQueueLeavesItsFreedPagesUnwritten) {
  testing::TempDir tmp;
  auto path = tmp / "a.brinvalk-plugins.db";
  {
    auto db = *open_plugin_db(path);
    ASSERT_TRUE(stage_pages(*db, 3000, text_row(300)));
    ASSERT_TRUE(db->flush_columns());
  }  // the last connection copies the log into the file
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + 3]));
  };
  ASSERT_GE(file.size(), 100u);
  const std::size_t page = (be32(16) >> 16) == 1 ? 65536 : be32(16) >> 16;
  std::vector<std::uint32_t> freed;
  for (std::uint32_t trunk = be32(32); trunk != 0;) {
    const std::size_t at = (trunk - 1) * page;
    ASSERT_LE(at + page, file.size());
    for (std::uint32_t i = 0; i < be32(at + 4); ++i) freed.push_back(be32(at + 8 + 4 * i));
    trunk = be32(at);
  }
  ASSERT_GT(freed.size(), 100u);  // the queue took some hundred pages
  std::size_t zeroed = 0;
  for (std::uint32_t p : freed) {
    const std::string_view bytes(file.data() + (p - 1) * page, page);
    zeroed += bytes.find_first_not_of('\0') == std::string_view::npos ? 1 : 0;
  }
  EXPECT_EQ(zeroed, 0u) << "of " << freed.size() << " freed pages";
}

// A large queue's sort into `columns` writes the sorted rows once, into the
// file, not to the log first; with another connection open on the file it
// goes through the log. Either way every row arrives and the database is
// back in WAL mode.
TEST(PluginDb, ALargeQueueIsSortedInWithoutTheLogWhenAlone) {
  for (const bool other_reader : {false, true}) {
    SCOPED_TRACE(other_reader ? "another connection open" : "alone");
    testing::TempDir tmp;
    auto path = tmp / "a.brinvalk-plugins.db";
    auto db = *open_plugin_db(path);
    const std::string data = text_row(200);
    ASSERT_TRUE(stage_pages(*db, 12000, data));
    ::sqlite3* other = nullptr;
    if (other_reader) {
      ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM issue_defs", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const auto log = tmp / "a.brinvalk-plugins.db-wal";
    const auto log_before = fs::exists(log) ? fs::file_size(log) : 0;
    ASSERT_TRUE(db->flush_columns());
    const auto log_after = fs::exists(log) ? fs::file_size(log) : 0;
    // The sorted rows take some 3 MB.
    if (other_reader) EXPECT_GT(log_after, log_before + 2'000'000);
    else EXPECT_LT(log_after, 100'000u);
    if (other) sqlite3_close(other);
    auto cols = *db->columns_for_url("https://example.com/11999");
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].second, *core::json::parse(data));
    // Later flushes write through the log again.
    db->queue_columns({"https://example.com/new", "p", R"({"a":1})"});
    ASSERT_TRUE(db->stage_columns());
    EXPECT_EQ(db->columns_for_url("https://example.com/new")->size(), 1u);
    std::string out = tmp.path().string() + "/mode.txt";
    std::string cmd = "sqlite3 '" + path.string() + "' 'PRAGMA journal_mode; SELECT count(*) FROM columns; "
                      "SELECT count(*) FROM columns_queue' > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "wal\n12001\n0\n");
  }
}

// A queue larger than the sort's memory (here its least, 2 MB, for some
// 8 MB) is sorted in by ranges of URLs that each fit it: the rows are
// written once, not first to temporary files, and the last row of each URL
// and plugin still wins, whichever range it falls in.
TEST(PluginDb, AQueuePastTheSortMemoryIsSortedInByRanges) {
  auto bytes_written = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
      if (key == "wchar:") return value;
    return -1LL;
  };
  testing::TempDir tmp;
  auto db = *open_plugin_db(tmp / "a.brinvalk-plugins.db");
  const std::string text(600, 'x');  // a row within its page, as real ones are
  constexpr int kUrls = 4000;
  // Three rounds over the URLs in a scattered order, each round a batch.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kUrls; ++i) {
      const int n = (i * 7919) % kUrls;
      db->queue_columns({"https://example.com/" + std::to_string(n), n % 2 ? "p" : "q",
                         R"({"round":)" + std::to_string(round) + R"(,"text":")" + text + "\"}"});
    }
    ASSERT_TRUE(db->stage_columns());
  }
  // The queue in the file first: only the sort's own writes are counted.
  sqlite3(tmp / "a.brinvalk-plugins.db", "PRAGMA wal_checkpoint(TRUNCATE);");
  const long long before = bytes_written();
  ASSERT_TRUE(db->flush_columns());
  const long long written = bytes_written() - before;
  ASSERT_GE(before, 0);
  // The sorted table is some 3.5 MB; sorted whole, the queue's 8 MB went to
  // temporary files first.
  EXPECT_LT(written, 6'000'000) << written;
  for (int n : {0, 1, 1234, kUrls - 1}) {
    auto cols = *db->columns_for_url("https://example.com/" + std::to_string(n));
    ASSERT_EQ(cols.size(), 1u) << n;
    EXPECT_EQ(cols[0].first, n % 2 ? "p" : "q");
    ASSERT_NE(cols[0].second.find("round"), nullptr);
    EXPECT_EQ(*cols[0].second.find("round"), *core::json::parse("2")) << n;
  }
  std::string out = tmp.path().string() + "/count.txt";
  std::string cmd = "sqlite3 '" + (tmp / "a.brinvalk-plugins.db").string() +
                    "' 'SELECT count(*), count(DISTINCT url) FROM columns' > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "4000|4000\n");
}

TEST(PluginDb, OnlyItsOwnerReadsIt) {
  testing::TempDir tmp;
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  auto fresh = tmp / "a.brinvalk-plugins.db";
  {
    auto db = *open_plugin_db(fresh);
    EXPECT_EQ(db->queue_columns({"u", "p", R"({"a":1})"}), 0u);
    EXPECT_TRUE(db->flush_columns());
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, owner_only);
    EXPECT_EQ(fs::status(tmp / "a.brinvalk-plugins.db-wal").permissions() & fs::perms::all, owner_only);
  }
  auto old = tmp / "b.brinvalk-plugins.db";
  sqlite3(old, "CREATE TABLE x(y)");
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(open_plugin_db(old));
  EXPECT_EQ(fs::status(old).permissions() & fs::perms::all, owner_only);
}

TEST(PluginDb, AFailedFlushKeepsItsRows) {
  testing::TempDir tmp;
  auto path = tmp / "b.brinvalk-plugins.db";
  auto db = *open_plugin_db(path);
  // Another connection holds the write lock past the busy timeout? Too slow:
  // a trigger that refuses the insert makes the flush fail instead.
  sqlite3(path, "CREATE TRIGGER no BEFORE INSERT ON columns BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  db->queue_columns({"u", "p", "{}"});
  auto failed = db->flush_columns();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().display().find("refused"), std::string::npos);
  db->queue_columns({"v", "p", "{}"});
  sqlite3(path, "DROP TRIGGER no;");
  ASSERT_TRUE(db->flush_columns());
  EXPECT_EQ(db->columns_for_url("u")->size(), 1u);
  EXPECT_EQ(db->columns_for_url("v")->size(), 1u);
}

}  // namespace
}  // namespace brinvalk::service::plugin_data
