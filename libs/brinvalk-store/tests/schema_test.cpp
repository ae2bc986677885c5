/*
 * Covers the life of a crawl file on disk: creating it with a fill callback, checking its identity
 * on opening, enforcing its constraints, migrating it and building indexes. Each test works in its
 * own temporary folder, and most start from a small helper that creates a file with one meta row.
 * Results are checked through the connection and also from outside it, by listing the folder,
 * reading the file mode or running the sqlite3 tool. The expected lists are exact, so a schema
 * change has to be repeated here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "brinvalk/store/db.hpp"
#include "brinvalk/store/schema.hpp"
#include "temp_dir.hpp"

using namespace brinvalk::store;
using brinvalk::core::Status;

namespace {

// The callback runs as part of creation, so the state row is already there when the connection is
// handed over.
sqlite::Connection create(const std::string& path) {
  auto conn = create_crawl_file(path, [](sqlite::Connection& c) { return write_meta(c, "state", "idle"); });
  EXPECT_TRUE(conn) << conn.error().display();
  return std::move(*conn);
}

// The type goes straight into the SQL text. Names beginning with sqlite_ are left out because
// SQLite makes those itself, for example the automatic indexes behind UNIQUE constraints.
std::set<std::string> names(sqlite::Connection& c, const char* type) {
  std::set<std::string> out;
  auto st = c.prepare(std::string("SELECT name FROM sqlite_master WHERE type='") + type +
                      "' AND name NOT LIKE 'sqlite_%'");
  EXPECT_TRUE(st->each([&](const sqlite::Row& r) { out.insert(*r.text(0)); }));
  return out;
}

// Lists one level by bare name, subfolders included, so comparing the whole set also exposes
// leftover temporary files.
std::set<std::string> folder(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

// Captures standard output only. Output longer than the buffer arrives in pieces that are joined
// again.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// An SQLite file with the given header fields.
void plain_db(const std::string& path, std::int64_t app_id, std::int64_t version) {
  auto c = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The only table is t, so a file made here that opens does so on its two header numbers, without
  // any of the schema's tables.
  ASSERT_TRUE(c->exec("CREATE TABLE t(x); PRAGMA application_id=" + std::to_string(app_id) +
                      "; PRAGMA user_version=" + std::to_string(version) + ";"));
}

}  // namespace

TEST(CrawlFile, NewFileHoldsTheWholeSchema) {
  TempDir dir;
  auto conn = create(dir.file("a.brinvalk"));

  EXPECT_EQ(kPageColumns.size(), 44u);
  // The id column is kept out of the column table, which is why pages has 45 columns against 44
  // entries.
  for (const auto& c : kPageColumns) EXPECT_NE(c.name, "id");

  auto tables = names(conn, "table");
  // The count together with the names below makes the match exact: an extra table fails here, a
  // missing one is named in the loop.
  EXPECT_EQ(tables.size(), 24u);
  for (auto t : {"meta", "urls", "pages", "page_blobs", "page_html", "page_screens", "links", "issues",
                 "frontier", "sitemap_urls", "link_opportunities", "import_sources", "import_columns",
                 "import_values", "log_import", "bot_hits", "bot_days", "cards", "card_props",
                 "card_scenarios", "card_runs", "card_run_answers", "accepted", "issues_shelved"})
    EXPECT_TRUE(tables.count(t)) << t;
  auto indexes = names(conn, "index");
  EXPECT_EQ(indexes, (std::set<std::string>{"idx_pages_counts", "idx_pages_url", "idx_links_from",
                                            "idx_links_to", "idx_issues_url", "idx_frontier_q",
                                            "idx_linkopp_target", "idx_import_values_url",
                                            "idx_import_values_source", "idx_bot_hits_url",
                                            "idx_bot_hits_bot", "idx_card_props_status"}));

  // Column order of pages follows the page column table.
  auto cols = conn.prepare("SELECT name FROM pragma_table_info('pages') ORDER BY cid");
  std::vector<std::string> got;
  ASSERT_TRUE(cols->each([&](const sqlite::Row& r) { got.push_back(*r.text(0)); }));
  ASSERT_EQ(got.size(), 45u);
  EXPECT_EQ(got[0], "id");
  // Position 0 is id, so entry i of the table sits at column i + 1, the last being entry 43 at
  // column 44.
  for (std::size_t i = 0; i < kPageColumns.size(); ++i) EXPECT_EQ(got[i + 1], kPageColumns[i].name);

  EXPECT_EQ(**read_meta(conn, "state"), "idle");
  // A key that was never written is a successful read holding nullopt, not an error; that is why
  // the line above dereferences twice.
  EXPECT_EQ(*read_meta(conn, "never_written"), std::nullopt);
}

TEST(CrawlFile, ToolsSeeTheIdentityAndWal) {
  TempDir dir;
  std::string path = dir.file("a.brinvalk");
  { auto conn = create(path); }
  // The connection is closed by now, so everything below is read from what was left on disk.
  struct stat sb {};
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // 1112692299 is 0x4252564B in decimal, the application id used in the identity test. WAL mode is
  // recorded in the file itself, so a separate process reports it too.
  EXPECT_EQ(run("sqlite3 " + path + " 'PRAGMA application_id; PRAGMA user_version; PRAGMA journal_mode;'"),
            "1112692299\n1\nwal\n");
  EXPECT_EQ(run("sqlite3 " + path + " 'PRAGMA page_size;'"), std::to_string(kPageSize) + "\n");
}

TEST(CrawlFile, CreateLeavesOnlyTheFinishedFile) {
  TempDir dir;
  std::string path = dir.file("nested/deeper/a.brinvalk");
  {
    auto conn = create(path);
    // Creation made both missing folders. The -wal and -shm files belong to the open connection;
    // any other name would be a leftover from creation.
    EXPECT_EQ(folder(dir.file("nested/deeper")),
              (std::set<std::string>{"a.brinvalk", "a.brinvalk-wal", "a.brinvalk-shm"}));
  }

  // A failing fill leaves nothing that would block the path.
  std::string failed = dir.file("b.brinvalk");
  auto r = create_crawl_file(failed, [](sqlite::Connection& c) -> Status {
    // One write succeeds before the failure, so the cleanup is tested on a file that already had
    // content, and the callback's own error must reach the caller unchanged.
    if (auto st = write_meta(c, "config", "{}"); !st) return st;
    return brinvalk::core::unexpected(brinvalk::core::CoreError::storage("no config for you"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no config for you");
  EXPECT_EQ(folder(dir.path()), (std::set<std::string>{"nested"}));
  create(failed);  // and the path is free
}

TEST(CrawlFile, CreateRefusesExistingContentAndReusesEmptyFiles) {
  TempDir dir;
  std::string taken = dir.file("taken.brinvalk");
  std::ofstream(taken) << "precious";
  auto r = create_crawl_file(taken, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage: " + taken + " already exists");
  // Getting an error is not enough: the old bytes must also survive the refused call.
  std::ifstream in(taken);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "precious");

  std::string empty = dir.file("empty.brinvalk");
  // Makes a zero-byte file. The braces matter, since with parentheses this would declare a
  // variable called empty.
  std::ofstream{empty};
  auto conn = create(empty);
  EXPECT_TRUE(schema::check_file_identity(conn));

  // A regular file stands where a folder is needed, so the path cannot be created and the error
  // kind is Io.
  std::ofstream(dir.file("file")) << "x";
  auto io = create_crawl_file(dir.file("file/sub.brinvalk"), nullptr);
  ASSERT_FALSE(io);
  EXPECT_EQ(io.error().kind, brinvalk::core::ErrorKind::Io);
}

// The application id is judged before the version: 0 with version 0 is reported as a foreign file,
// not as an unsupported schema. The version must then match exactly, so 0 and 2 are both refused.
TEST(CrawlFile, IdentityCheck) {
  TempDir dir;
  const std::string wrong_version = "crawl file schema v2 is not supported by this build (v1); create a new crawl";
  struct Case {
    std::int64_t app_id, version;
    std::string expected;
  } cases[] = {
      {0, 0, "not a Brinvalk crawl file"},
      {0x4252564B, 2, wrong_version},
      {0x4252564B, 0, "crawl file schema v0 is not supported by this build (v1); create a new crawl"},
      {0x12345678, 1, "not a Brinvalk crawl file"},
      {0x4252564B, 1, ""},
  };
  // The counter gives each case its own file, so no header carries over to the next.
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir.file(std::to_string(n++) + ".db");
    plain_db(path, c.app_id, c.version);
    auto conn = open_crawl_file(path);
    if (c.expected.empty()) {
      EXPECT_TRUE(conn);
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().message, c.expected);
    }
  }
  // A folder at the path is reported in the same way as a missing file.
  for (const std::string& missing : {dir.file("nothing.brinvalk"), dir.path()}) {
    auto conn = open_crawl_file(missing);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().message, missing + " does not exist");
  }
}

TEST(CrawlFile, ConstraintsAndMigration) {
  TempDir dir;
  auto conn = create(dir.file("a.brinvalk"));
  for (const char* bad : {"INSERT INTO pages(id, url) VALUES(0, 'a')", "INSERT INTO pages(id, url) VALUES(-1, 'a')",
                          "INSERT INTO log_import VALUES(2,0,'[]',0,0,0,0,0,NULL,NULL,'h',0)"})
    EXPECT_FALSE(conn.exec(bad)) << bad;
  // The same insert with id 1 works, so the failures above come from the ids 0 and -1. The next
  // line uses a new id with the same url, which shows that urls are unique.
  ASSERT_TRUE(conn.exec("INSERT INTO pages(id, url) VALUES(1, 'a')"));
  EXPECT_FALSE(conn.exec("INSERT INTO pages(id, url) VALUES(2, 'a')"));
  // Only the id differs from the refused log_import row, and repeating id 1 fails as well, so the
  // table can hold a single row.
  ASSERT_TRUE(conn.exec("INSERT INTO log_import VALUES(1,0,'[]',0,0,0,0,0,NULL,NULL,'h',0)"));
  EXPECT_FALSE(conn.exec("INSERT INTO log_import VALUES(1,0,'[]',0,0,0,0,0,NULL,NULL,'h',0)"));

  // A file from before the migration tables gets them, empty; a second run changes nothing.
  ASSERT_TRUE(conn.exec("INSERT INTO accepted(rule) VALUES('r')"));
  // With the tables present, the migration must keep the accepted row; after the drop it creates
  // both again, empty. The version stays 1 throughout, which the identity check requires.
  ASSERT_TRUE(schema::migrate_accepted_tables(conn));
  EXPECT_EQ(**conn.query_value<std::int64_t>("SELECT COUNT(*) FROM accepted"), 1);
  ASSERT_TRUE(conn.exec("DROP TABLE accepted; DROP TABLE issues_shelved;"));
  ASSERT_TRUE(schema::migrate_accepted_tables(conn));
  EXPECT_EQ(**conn.query_value<std::int64_t>("SELECT COUNT(*) FROM accepted"), 0);
  EXPECT_EQ(**conn.query_value<std::int64_t>("SELECT COUNT(*) FROM issues_shelved"), 0);
  EXPECT_EQ(**conn.query_value<std::int64_t>("PRAGMA user_version"), 1);
}

TEST(CrawlFile, ReadersAreReadOnlyAndDecimalsParse) {
  TempDir dir;
  std::string path = dir.file("a.brinvalk");
  auto writer = create(path);
  auto reader = open_connection(path, ConnectionRole::Reader);
  ASSERT_TRUE(reader);
  auto w = write_meta(*reader, "x", "y");
  ASSERT_FALSE(w);
  // Matches part of SQLite's own message, so the write was stopped by the read-only connection and
  // not by some other error.
  EXPECT_NE(w.error().message.find("readonly"), std::string::npos) << w.error().message;
  // A negative result becomes 0 instead of wrapping to a huge unsigned count.
  EXPECT_EQ(*query_count(*reader, "SELECT -5"), 0u);

  // The whole text must be digits after an optional plus, so "12 " and "+" give nothing. The
  // largest 64-bit value is accepted, and one more is refused rather than wrapped to 0.
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {{"+12", 12}, {"12", 12}, {"0", 0}, {"12 ", std::nullopt}, {"-1", std::nullopt},
               {"", std::nullopt}, {"+", std::nullopt}, {"18446744073709551615", UINT64_MAX},
               {"18446744073709551616", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_meta(c.text), c.value) << c.text;
}

// An index build sorts through temporary files with a larger cache (and
// helper threads), then gives the connection back as it found it.
TEST(CrawlFile, IndexBuildPutsTheConnectionsSettingsBack) {
  TempDir dir;
  auto conn = create(dir.file("a.brinvalk"));
  // The values are set explicitly so the checks can tell restoring them from falling back to
  // defaults. A temp_store of 2 is MEMORY, and a negative cache_size counts KiB, so -8192 is 8
  // MiB.
  ASSERT_TRUE(conn.exec("PRAGMA temp_store=MEMORY; PRAGMA cache_size=-8192; PRAGMA threads=1;"));
  ASSERT_TRUE(
      conn.exec("CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
                "INSERT INTO t SELECT abs(random()) FROM n;"));
  ASSERT_TRUE(schema::create_index(conn, "CREATE INDEX t_x ON t(x)"));
  EXPECT_EQ(names(conn, "index").count("t_x"), 1u);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA temp_store")->value_or(0), 2);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA cache_size")->value_or(0), -8192);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA threads")->value_or(0), 1);
  // So does one whose sort has helper threads.
  ASSERT_TRUE(schema::create_index(conn, "CREATE INDEX t_x2 ON t(x)", 3));
  EXPECT_EQ(names(conn, "index").count("t_x2"), 1u);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA temp_store")->value_or(0), 2);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA cache_size")->value_or(0), -8192);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA threads")->value_or(0), 1);
  // A failed build puts them back too.
  EXPECT_FALSE(schema::create_index(conn, "CREATE INDEX t_x ON t(x)", 3));
  // The first build already took the name t_x, so this one fails after asking for 3 helper
  // threads, and the settings must still come back.
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA temp_store")->value_or(0), 2);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA cache_size")->value_or(0), -8192);
  EXPECT_EQ(conn.query_value<std::int64_t>("PRAGMA threads")->value_or(0), 1);
}
