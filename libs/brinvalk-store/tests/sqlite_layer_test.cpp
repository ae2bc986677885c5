#include <gtest/gtest.h>

#include <filesystem>

#include "brinvalk/store/sqlite/connection.hpp"
#include "temp_dir.hpp"

using namespace brinvalk::store::sqlite;
using brinvalk::core::Status;

namespace {
Connection memory_db() {
  auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c);
  return std::move(*c);
}
}  // namespace

TEST(SqliteRow, ReadsAreStrictAndNameTheColumn) {
  auto db = memory_db();
  auto st = db.prepare("SELECT 7 AS i, 'x' AS t, NULL AS n, 2.5 AS r, x'00ff' AS b, x'' AS e");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  Row row = st->row();

  EXPECT_EQ(*row.int64(0), 7);
  EXPECT_EQ(*row.real(0), 7.0);  // INTEGER widens to REAL
  EXPECT_EQ(*row.text(1), "x");
  EXPECT_EQ(*row.opt_int64(2), std::nullopt);
  EXPECT_EQ(*row.opt_text(2), std::nullopt);
  EXPECT_EQ(*row.real(3), 2.5);
  EXPECT_EQ(*row.blob(4), std::string("\0\xff", 2));
  EXPECT_EQ(row.type(5), StorageClass::Blob);
  EXPECT_EQ(row.column_count(), 6);
  EXPECT_EQ(*row.text_view(1), "x");
  EXPECT_EQ(*row.opt_text_view(1), std::optional<std::string_view>("x"));
  EXPECT_EQ(*row.opt_text_view(2), std::nullopt);

  struct Case {
    brinvalk::core::Status st;
    const char* text;
  } cases[] = {
      {row.int64(1).map([](auto) {}), "invalid column type TEXT at index 1 (t), expected INTEGER"},
      {row.int64(2).map([](auto) {}), "invalid column type NULL at index 2 (n), expected INTEGER"},
      {row.opt_int64(3).map([](auto) {}), "invalid column type REAL at index 3 (r), expected INTEGER or NULL"},
      {row.real(1).map([](auto) {}), "invalid column type TEXT at index 1 (t), expected REAL"},
      {row.text(0).map([](auto) {}), "invalid column type INTEGER at index 0 (i), expected TEXT"},
      {row.opt_text(4).map([](auto) {}), "invalid column type BLOB at index 4 (b), expected TEXT or NULL"},
      {row.int64(9).map([](auto) {}), "invalid column index 9"},
      {row.int64(-1).map([](auto) {}), "invalid column index -1"},
      {row.text_view(6).map([](auto) {}), "invalid column index 6"},
      {row.opt_text_view(9).map([](auto) {}), "invalid column index 9"},
      {row.text_view(2).map([](auto) {}), "invalid column type NULL at index 2 (n), expected TEXT"},
      {row.opt_text_view(0).map([](auto) {}), "invalid column type INTEGER at index 0 (i), expected TEXT or NULL"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.st);
    EXPECT_EQ(c.st.error().display(), std::string("storage: ") + c.text);
  }
}

TEST(SqliteRow, InvalidUtf8AndStickyReader) {
  auto db = memory_db();
  auto st = db.prepare("SELECT CAST(x'61ff' AS TEXT) AS bad, 1, 'a', 2");
  ASSERT_TRUE(*st->step());
  Row row = st->row();
  ASSERT_FALSE(row.text(0));
  EXPECT_EQ(row.text(0).error().message, "invalid UTF-8 text at index 0 (bad)");

  RowReader r(row, 1);
  EXPECT_EQ(r.int64(), 1);
  EXPECT_EQ(r.int64(), 0);  // 'a' fails; later reads give empty values
  EXPECT_EQ(r.int64(), 0);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("index 2"), std::string::npos);
}

TEST(SqliteStatement, BindsAndVisitsRows) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t(a, b); "));
  std::optional<std::string> none;
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES(?1, ?2)", 1, std::string_view("one")));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES(?1, ?2)", 2, none));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES(?1, ?2)", 3, BlobRef{std::string_view()}));
  EXPECT_EQ(*db.query_value<std::string>("SELECT typeof(b) FROM t WHERE a=?1", 3), "blob");
  EXPECT_EQ(*db.query_value<std::int64_t>("SELECT a FROM t WHERE a=?1", 99), std::nullopt);

  auto st = db.prepare("SELECT a FROM t ORDER BY a");
  std::vector<std::int64_t> seen;
  ASSERT_TRUE(st->each([&](const Row& r) {
    seen.push_back(*r.int64(0));
    return seen.size() < 2;  // stop early
  }));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));

  auto failing = st->each([](const Row&) -> Status {
    return brinvalk::core::unexpected(brinvalk::core::CoreError::storage("stop"));
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message, "stop");
}

TEST(SqliteConnection, CacheKeepsItsCapacityOfStatements) {
  constexpr auto kKept = StatementCache::kCapacity;
  auto db = memory_db();
  for (std::size_t i = 0; i < kKept + 24; ++i)
    ASSERT_TRUE(db.query_value<std::int64_t>("SELECT " + std::to_string(i)));
  EXPECT_EQ(db.cached_statements(), kKept);
  {
    const std::string last = "SELECT " + std::to_string(kKept + 23);
    auto a = db.cached(last);  // taken out while in use
    EXPECT_EQ(db.cached_statements(), kKept - 1);
    auto b = db.cached(last);  // a second, independent one
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->handle(), b->handle());
  }
  EXPECT_EQ(db.cached_statements(), kKept);
}

TEST(SqliteConnection, TransactionsCommitOrRollBack) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t(a INTEGER PRIMARY KEY)"));
  auto failed = with_transaction(db, [&]() -> Status {
    if (auto st = db.execute("INSERT INTO t VALUES(1)"); !st) return st;
    return db.execute("INSERT INTO t VALUES(1)");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "UNIQUE constraint failed: t.a");
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(**db.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 0);

  ASSERT_TRUE(with_transaction(db, [&] { return db.execute("INSERT INTO t VALUES(2)"); }));
  EXPECT_EQ(**db.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 1);
}

TEST(SqliteConnection, AFailedOpenSaysWhyTheSystemRefusedIt) {
  auto missing = Connection::open("/nonexistent-brinvalk-folder/a.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "/nonexistent-brinvalk-folder/a.db: unable to open database file (No such file or directory)");
}

// Folders that exist, under a path SQLite cannot take: the reason is the
// length, not a missing file. One byte shorter opens.
TEST(SqliteConnection, APathTooLongForSqliteSaysSo) {
  TempDir dir;
  const std::size_t longest = static_cast<std::size_t>(sqlite3_vfs_find(nullptr)->mxPathname) - 8;
  std::string folder = dir.path();
  while (folder.size() + 200 < longest) folder += "/" + std::string(199, 'd');
  std::filesystem::create_directories(folder);
  const std::string fits = folder + "/" + std::string(longest - folder.size() - 1, 'f');
  const std::string too_long = fits + "g";
  ASSERT_EQ(too_long.size(), longest + 1);
  EXPECT_TRUE(Connection::open(fits, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  auto refused = Connection::open(too_long, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, too_long + ": unable to open database file: its path is " +
                                         std::to_string(longest + 1) + " bytes long, SQLite takes at most " +
                                         std::to_string(longest));
}
